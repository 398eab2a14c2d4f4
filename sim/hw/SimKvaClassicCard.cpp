/*
 * Builds the fixture of a FIFO-only card by taking the default fixture and replacing its identity,
 * VPD and ports. A helper makes each port with its capabilities, property overrides and power-up
 * settings, which the card later copies into its own state.
 */
#include "hw/SimKvaClassicCard.h"

#include <kvapi/KvIoConfigList.h>

namespace {

SimKvaPortFixture FifoPort(bool input, bool output, std::initializer_list<int> caps)
{
    SimKvaPortFixture p;
    p.m_Input = input;
    p.m_Output = output;
    if (input)
        p.m_Caps |= KvCaps(KVAPI_CAP_INPUT);
    if (output)
        p.m_Caps |= KvCaps(KVAPI_CAP_OUTPUT);
    p.m_Caps |= KvCaps(KVAPI_CAP_ASI) | KvCaps(KVAPI_CAP_SDI);
    for (int cap : caps)
        p.m_Caps |= KvCaps(cap);
    // The card's own answers for the two time-stamp capabilities, which the driver otherwise denies.
    p.m_Properties["CAP_SDITIME"] = p.m_Caps.Has(KVAPI_CAP_SDITIME) ? 1 : 0;
    p.m_Properties["CAP_TIMESTAMP64"] = p.m_Caps.Has(KVAPI_CAP_TIMESTAMP64) ? 1 : 0;
    // In bits: 4-byte units, since a 625-line SD frame (1,350,000 bytes) is no multiple of 32 bytes.
    p.m_Properties["DMA_MEM_ALIGNMENT"] = 32;
    p.m_Fifo.m_Enabled = true;
    // These become stored settings, so a port answers ASI instead of the card's HD-SDI default.
    // The -1 means no sub-value.
    p.m_Fifo.m_IoConfig = {
        {KVAPI_IOCONFIG_IOSTD, {KVAPI_IOCONFIG_ASI, -1}},
        {KVAPI_IOCONFIG_FAILSAFE, {KVAPI_IOCONFIG_FALSE, -1}},
        {KVAPI_IOCONFIG_GENREF, {KVAPI_IOCONFIG_FALSE, -1}},
        {KVAPI_IOCONFIG_GENLOCKED, {KVAPI_IOCONFIG_FALSE, -1}},
    };
    // A port without output gets no entry, so querying this group there is not supported until one
    // is set.
    if (output)
        p.m_Fifo.m_IoConfig[KVAPI_IOCONFIG_TSRATESEL] = {KVAPI_IOCONFIG_INTTSRATE, -1};
    return p;
}

} // namespace

SimKvaFixture SimKvaClassicFixture(int index)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = kSimKvaClassicType;
    f.m_PciIds[1] = static_cast<uint16_t>(kSimKvaClassicType);
    f.m_Serial = 2145000000 + index;
    f.m_Vpd = {{1, "PN", {'K', 'V', 'A', '-', '2', '1', '4', '5'}}};
    f.m_Ports = {
        FifoPort(true, false,
                 {KVAPI_CAP_HUFFMAN, KVAPI_CAP_SDITIME, KVAPI_CAP_TIMESTAMP64, KVAPI_CAP_GENREF, KVAPI_CAP_625I50,
                  KVAPI_CAP_525I59_94}),
        FifoPort(true, true, {KVAPI_CAP_FAILSAFE}),
        FifoPort(false, true,
                 {KVAPI_CAP_ASIPOL, KVAPI_CAP_FAILSAFE, KVAPI_CAP_GENLOCKED, KVAPI_CAP_INTTSRATE, KVAPI_CAP_EXTTSRATE,
                  KVAPI_CAP_EXTRATIO, KVAPI_CAP_625I50, KVAPI_CAP_525I59_94}),
        FifoPort(true, false, {}),
    };
    // Indexes start at 0, so this is port 3, the pure output.
    f.m_Ports[2].m_Properties["HARDWARE_HAS_PQNCO"] = 1;
    // Overrides the 0 in the card's common property table.
    f.m_ExtraProperties["DMA_READ_UP_TO_LAST_BYTE"] = 1;
    return f;
}
