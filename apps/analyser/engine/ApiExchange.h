#pragma once
// The engine's exchange bound to the interface library's exports.

#include "engine/EngineExchange.h"

EngineExchange ApiExchange();
