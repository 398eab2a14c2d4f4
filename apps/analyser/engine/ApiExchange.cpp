/*
 * Hands the engine its parent-handle, parameter-set and stream-info calls as function pointers,
 * returned by value.
 */
#include "engine/ApiExchange.h"

#include "ZivraApi.h"

EngineExchange ApiExchange()
{
    EngineExchange exchange;
    exchange.get_parent_handle = ZivraApi_GetParentHandle;
    exchange.get_parset = ZivraApi_GetParSet;
    exchange.set_stream_info = ZivraApi_SetStreamInfo;
    return exchange;
}
