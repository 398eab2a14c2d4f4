/*
 * Test builders: a card with its capabilities filled in, a one-port list, an enabled row and a
 * callback that does nothing.
 */
#include "matrix/MxProcessImplTestSupport.h"

#include <vector>

#include <kvapi/KvCaps.h>

void MxMakeFullCard(MxTestDevice& card)
{
    std::vector<int> caps = {KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT};
    // Standard v has capability v + 44, so 48..87 become 92..131.
    for (int v = 48; v <= 87; ++v)
        caps.push_back(v + 44);
    card.AllPortsCaps(caps);
}

KvMxPort MxOnePort(MxTestDevice& device, int vidStd, int port, int offset)
{
    KvMxPort p(vidStd, -1);
    p.PortList().Append(&device, port, 0, offset);
    return p;
}

KvMxRowConfig MxEnabledRow()
{
    KvMxRowConfig c;
    c.m_Enable = true;
    return c;
}

void MxNoCallback(KvMxData*, void*) {}
