/*
 * Answers the card id query with the parent id read through the driver object.
 */
#include "device/KvaHal.h"
#include "os/XpDriverClasses.h"

int64_t KvaHal::GetCardId() { return XpReadParentId(m_pDriver.get()); }
