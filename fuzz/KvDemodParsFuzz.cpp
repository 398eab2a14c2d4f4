// Fuzz target of the demodulation-parameter reader: arbitrary UTF-16 text read into sets of several
// types. A failed read must leave the set exactly as it was; a successful one must be stable, so
// that writing the set and reading the text again gives the same text.
//
// Input: one byte that picks the starting set, one mode byte, then the text. Mode even: each byte
// is a Latin-1 character (the seed corpus is written this way); odd: UTF-16 little-endian.

#include <kvapi/KvDemodPars.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzText.h"

using namespace Kvapi;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

KvDemodPars Start(uint8_t pick)
{
    static const ModulationType types[] = {-1, 0, 6, 8, 9, 10, 11, 12, 15, 78126315, 16, 33, 37, 61, 52, 53, 69};
    KvDemodPars p;
    p.SetModType(types[pick % std::size(types)]);
    if (auto* r = p.Iq2954())
        r->m_FilterCoefs = {{1, 0.5}, {2, -0.25}, {3, 1e-07}};
    if (auto* r = p.DvbS2())
        r->m_Modcods[{33, 1}] = {true, 3};
    if (auto* r = p.Isdbt())
        r->m_SubChannel = 7;
    if (auto* r = p.Qam())
        *r = {2, 9, 6900000};
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    KvDemodPars pars = Start(data[0]);
    const std::u16string text = FuzzText(data + 2, size - 2, data[1] % 2 != 0);
    const KvDemodPars before = pars;
    if (pars.FromXml(text) != KVAPI_OK) {
        Check(pars == before);  // the starting sets hold no NaN, so equality is exact
        return 0;
    }
    std::u16string first;
    if (pars.ToXml(first) != KVAPI_OK)
        return 0;
    KvDemodPars again = pars;
    Check(again.FromXml(first) == KVAPI_OK);
    std::u16string second;
    Check(again.ToXml(second) == KVAPI_OK && second == first);
    KvDemodPars fresh;
    Check(fresh.FromXml(first) == KVAPI_OK);
    return 0;
}
