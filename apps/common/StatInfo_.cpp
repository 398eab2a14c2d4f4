#include "StatInfo_.h"

#include <cstring>

StatInfo_::StatInfo_()
{
    // `stream` has been constructed already; clear everything before it. The engine writes the
    // inventory before it publishes, so clearing it too keeps every image reproducible.
    std::memset(static_cast<void*>(this), 0, offsetof(StatInfo_, stream));
    no_capture_device = -1;
    freeze_first = -1;
    line_count = -1;
    word22320 = -1;
}

void StatInfo_::AssignImage(const StatInfo_& image)
{
    const uint32_t slots[] = {table_slot, stream.table_slot, stream.anc_info.statistics_slot,
                              stream.anc_info.types_slot, stream.anc_info.shown_types_slot,
                              stream.anc_info.dolby_metadata_slot};
    std::memcpy(static_cast<void*>(this), &image, sizeof(StatInfo_));
    table_slot = slots[0];
    stream.table_slot = slots[1];
    stream.anc_info.statistics_slot = slots[2];
    stream.anc_info.types_slot = slots[3];
    stream.anc_info.shown_types_slot = slots[4];
    stream.anc_info.dolby_metadata_slot = slots[5];
}
