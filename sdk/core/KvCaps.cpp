/*
 * Names a capability set after its lowest-numbered member, using CapsTable.
 */
#include <kvapi/KvCaps.h>

#include "core/CapsTable.h"

const char* KvCaps::ToString() const { return CapsTable::Name(LowestBit()); }
