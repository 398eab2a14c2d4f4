/*
 * Derives the special cards from the default one: each function takes the default fixture and then
 * replaces its port list, or adds capabilities, register block offsets and sources. Nothing here
 * touches a running card; the result is plain data that a card reads when it is made. Port indexes
 * count from 0 except in m_SubPorts, which counts from 1.
 */
#include "hw/SimKvaFixtureKinds.h"

#include <kvapi/KvVidStd.h>

namespace {

SimKvaPortFixture Port(bool input, bool output, std::initializer_list<int> extraCaps)
{
    SimKvaPortFixture p;
    p.m_Input = input;
    p.m_Output = output;
    p.m_Caps = input ? SimKvaDefaultInputCaps() : SimKvaDefaultOutputCaps();
    // A port of both directions starts from the input set, which lacks only the output capability.
    if (input && output)
        p.m_Caps |= KvCaps(KVAPI_CAP_OUTPUT);
    for (int cap : extraCaps)
        p.m_Caps |= KvCaps(cap);
    return p;
}

// Neither input nor output, so the frame engine connects no pattern to it.
SimKvaPortFixture IpPort(const std::array<uint8_t, 6>& mac)
{
    SimKvaPortFixture p;
    p.m_Caps = KvCaps(KVAPI_CAP_IP);
    p.m_Ip = true;
    p.m_Mac = mac;
    return p;
}

} // namespace

SimKvaFixture SimKvaPortKindsFixture(int index)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_Ports = {
        Port(true, false, {}),
        Port(true, true, {}),
        Port(false, true, {KVAPI_CAP_DBLBUF}),
        Port(false, true, {KVAPI_CAP_LOOPTHR}),
        Port(true, false, {KVAPI_CAP_DISABLED}),
        IpPort({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        IpPort(kSimKvaIpPortMac),
    };
    return f;
}

SimKvaFixture SimKvaEncoderFixture(int typeNumber, int index)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = typeNumber;
    f.m_PciIds[1] = static_cast<uint16_t>(typeNumber);
    const int ports = typeNumber == 2994 ? 6 : 4;
    f.m_Ports.assign(static_cast<size_t>(ports), Port(true, false, {}));
    // Indexes count from 0 and must stay below ports: the last two of six, or the last of four.
    const std::vector<int> selectors = typeNumber == 2994 ? std::vector<int>{4, 5} : std::vector<int>{3};
    for (int port : selectors)
        f.m_Ports[static_cast<size_t>(port)].m_Properties["REGISTERS_FWB"] = SimKvaAudioSelectorBlock(port);
    return f;
}

void SimKvaGiveSdiReceivers(SimKvaFixture& fixture)
{
    for (SimKvaPortFixture& p : fixture.m_Ports)
        if (p.m_Input)
            p.m_Caps |= KvCaps(KVAPI_CAP_SDIRX);
}

SimKvaFixture SimKva12GFixture(int index)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    SimKvaPortFixture& port = f.m_Ports[kSimKva12GPort];
    for (int cap : {KVAPI_CAP_12GSDI, KVAPI_CAP_2160P50, KVAPI_CAP_2160P59_94, KVAPI_CAP_2160P60})
        port.m_Caps |= KvCaps(cap);
    // Copied before m_SubPorts is filled, so that a companion names no companions of its own.
    SimKvaPortFixture companion = port;
    companion.m_Caps &= ~KvCaps(KVAPI_CAP_QUADLINK);
    // Counted from 1: the default card has five ports, so first is 6 and the companions are ports
    // 6, 7 and 8.
    const int first = static_cast<int>(f.m_Ports.size()) + 1;
    port.m_SubPorts = {first, first + 1, first + 2};
    f.m_Ports.insert(f.m_Ports.end(), 3, companion);  // port is not used past this point
    f.m_ExtraProperties["MAIN_PORT_COUNT"] = first - 1;
    // Port 1's cable carries a 12G 2160p50 signal; its companions deliver the sub-images 2-4 when the
    // port works as four 3G links. The other inputs keep the default pattern.
    SimKvaSourceFixture twelveG;
    twelveG.m_VidStd = KVAPI_VIDSTD_2160P50;
    twelveG.m_LinkStd = KVAPI_VIDLNK_4K_SMPTE2082;
    // Counted from 0, this is {0, 5, 6, 7}. The order matters, since the place in the list becomes
    // the link number each port receives.
    twelveG.m_Ports = {kSimKva12GPort, first - 1, first, first + 1};
    f.m_Sources.push_back(twelveG);
    return f;
}

SimKvaFixture SimKva2938Fixture(int index)
{
    SimKvaFixture f = SimKvaDefaultFixture(index);
    f.m_TypeNumber = 2938;
    f.m_PciIds[1] = 2938;
    f.m_Ports[0].m_Properties["REGISTERS_MOD"] = kSimKvaModBlock;
    f.m_Ports[0].m_Properties["REGISTERS_RF"] = kSimKvaRfBlock;
    f.m_Ports[1].m_Properties["REGISTERS_GPS"] = kSimKvaGpsBlock;
    return f;
}
