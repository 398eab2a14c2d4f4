/*
 * Resizes a request's byte buffers, turning a negative size or a failed allocation into false
 * instead of an exception.
 */
#include "os/IXpAsyncIoCtl.h"

#include <new>
#include <stdexcept>

bool IXpAsyncIoCtl::Resize(std::vector<uint8_t>& bytes, int size)
{
    if (size < 0)
        return false;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}
