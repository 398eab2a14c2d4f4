/*
 * Builds the description of the card a program sees when nothing is configured: four inputs, one
 * output, a small VPD and one I2C device on the card's own bus.
 */
#include "hw/SimKvaFixture.h"

#include <kvapi/KvCaps.h>

namespace {

KvCaps CommonCaps()
{
    KvCaps caps;
    for (int n : {KVAPI_CAP_SDI, KVAPI_CAP_HDSDI, KVAPI_CAP_3GSDI, KVAPI_CAP_MATRIX, KVAPI_CAP_MATRIX2})
        caps |= KvCaps(n);
    // 1080p 50/59.94/60 level A, the HD rows and the two SD rows.
    for (int n : {98, 100, 102})
        caps |= KvCaps(n);
    caps |= KvCaps::Range(109, 131);
    return caps;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

}  // namespace

KvCaps SimKvaDefaultInputCaps()
{
    return CommonCaps() | KvCaps(KVAPI_CAP_INPUT) | KvCaps(KVAPI_CAP_QUADLINK);
}

KvCaps SimKvaDefaultOutputCaps()
{
    return CommonCaps() | KvCaps(KVAPI_CAP_OUTPUT);
}

SimKvaFixture SimKvaDefaultFixture(int index)
{
    SimKvaFixture f;
    // Index 2 gives serial 2100000002 on bus 3, so cards made with different indexes share neither
    // value.
    f.m_Serial = 2100000000 + index;
    f.m_PciBus = 1 + index;
    for (int p = 0; p < 4; ++p) {
        SimKvaPortFixture port;
        port.m_Input = true;
        port.m_Caps = SimKvaDefaultInputCaps();
        f.m_Ports.push_back(port);
    }
    SimKvaPortFixture out;
    out.m_Output = true;
    out.m_Caps = SimKvaDefaultOutputCaps();
    f.m_Ports.push_back(out);
    // The SN item is a copy of the serial as it stands here; a caller that changes m_Serial
    // afterwards must rewrite this text too.
    const std::string serial = std::to_string(f.m_Serial);
    f.m_Vpd = {
        {1, "ID", Bytes("KVA-2100 simulated SDI analyser card")},
        {1, "PN", Bytes("KVA-2100")},
        {1, "SN", Bytes(serial)},
        {1, "EC", Bytes("A")},
    };
    f.m_I2c = {SimKvaI2cDevice{}};
    return f;
}
