// Fuzz target of the statistics readers: arbitrary UTF-16 text read as statistic arrays (into an
// array of the reader's own and into the caller's), as one statistic, as the structured records,
// the scan-progress events and the stream selections. A failed read must leave its target exactly
// as it was; a successful one must be stable: written and read again, it gives the same text.
//
// Input: one byte that picks the reader, one mode byte, then the text. Mode even: each byte is a
// Latin-1 character (the seed corpus is written this way); odd: UTF-16 little-endian.

#include <kvapi/KvScanProgress.h>
#include <kvapi/KvStatistic.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzText.h"

using namespace Kvapi;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A record with contents, so that a read that changes anything shows.
KvT2L1Data HeldT2()
{
    KvT2L1Data t2;
    t2.m_P1.m_Valid = true;
    t2.m_L1Post.m_Plps.resize(2);
    t2.m_L1Post.m_Plps[1].m_PlpId = 1;
    t2.m_L1Post.m_Rfs = {{0, 474000000}};
    return t2;
}

// Statistics of several kinds, the starting point of reads into the caller's array.
void Fill(KvStatistic* a, int32_t n)
{
    static const int32_t ids[] = {512, 264, 262, 770, 768, 781, 0};
    for (int32_t i = 0; i < n; ++i) {
        KvStatistic& s = a[i];
        s.SetId(ids[static_cast<size_t>(i) % std::size(ids)]);
        s.m_KvapiResult = static_cast<uint32_t>(i);
        s.m_IdXtra[1] = i;
        if (s.m_ValueType == KVAPI_STAT_VT_DOUBLE)
            s.SetValueDouble(0.25 * i);
        if (s.m_ValueType == KVAPI_STAT_VT_T2L1)
            s.SetValueT2L1Data(HeldT2());
        if (s.m_ValueType == KVAPI_STAT_VT_A3L1)
            s.SetValueAtsc3L1Data({{1, 2}, {}});
    }
}

// Reads into a copy of the held value: unchanged on failure, stable on success.
template <class T>
void ReadRecord(const T& held, const std::u16string& text)
{
    T r = held;
    if (r.FromXml(text) != KVAPI_OK) {
        Check(r == held);
        return;
    }
    std::u16string first;
    if (r.ToXml(first) != KVAPI_OK)
        return;  // scan parameters without a form of their own
    T again;
    Check(again.FromXml(first) == KVAPI_OK);
    std::u16string second;
    Check(again.ToXml(second) == KVAPI_OK && second == first);
}

void ReadStatistic(const std::u16string& text)
{
    KvStatistic held(770);
    held.SetValueT2L1Data(HeldT2());
    held.m_IdXtra[0] = 5;
    KvStatistic s(held);
    if (s.FromXml(text) != KVAPI_OK) {
        Check(s == held);
        return;
    }
    std::u16string first;
    Check(s.ToXml(first) == KVAPI_OK);  // whatever was read can be written
    KvStatistic again;
    Check(again.FromXml(first) == KVAPI_OK);
    std::u16string second;
    Check(again.ToXml(second) == KVAPI_OK && second == first);
}

void ReadArray(const std::u16string& text, bool callers, int32_t size)
{
    KvStatistic* stats = nullptr;
    std::unique_ptr<KvStatistic[]> mine;
    std::unique_ptr<KvStatistic[]> before;
    if (callers) {
        mine.reset(new KvStatistic[static_cast<size_t>(size)]);
        before.reset(new KvStatistic[static_cast<size_t>(size)]);
        Fill(mine.get(), size);
        Fill(before.get(), size);
        stats = mine.get();
    }
    int32_t count = size;
    const KVAPI_RESULT r = StatisticsFromXml(text, stats, count);
    if (r != KVAPI_OK) {
        Check(count == (r == KVAPI_E_BUF_TOO_SMALL ? size : 0));
        Check(stats == (callers ? mine.get() : nullptr));
        for (int32_t i = 0; callers && i < size; ++i)
            Check(mine[static_cast<size_t>(i)] == before[static_cast<size_t>(i)]);
        return;
    }
    std::unique_ptr<KvStatistic[]> owned(callers ? nullptr : stats);
    Check(stats != nullptr && count >= 0 && count <= (callers ? size : count));
    for (int32_t i = count; callers && i < size; ++i)
        Check(mine[static_cast<size_t>(i)] == before[static_cast<size_t>(i)]);
    std::u16string first;
    Check(StatisticsToXml(stats, count, first) == KVAPI_OK);
    KvStatistic* again = nullptr;
    int32_t againCount = 0;
    Check(StatisticsFromXml(first, again, againCount) == KVAPI_OK && againCount == count);
    std::unique_ptr<KvStatistic[]> againOwned(again);
    std::u16string second;
    Check(StatisticsToXml(again, againCount, second) == KVAPI_OK && second == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::u16string text = FuzzText(data + 2, size - 2, data[1] % 2 != 0);
    switch (data[0] % 16) {
    case 0: ReadArray(text, false, 0); break;
    case 1: ReadArray(text, true, (data[1] >> 1) % 8); break;
    case 2: ReadStatistic(text); break;
    case 3: {
        KvBlindScanProgress b;
        b.m_Frequency = 5;
        b.m_DemodPars.SetModType(9);
        ReadRecord(b, text);
        break;
    }
    case 4: ReadRecord(KvSpectrumScanProgress{1, 2, 3, 4}, text); break;
    case 5: ReadRecord(DvbC2Sel{1, 2, 3}, text); break;
    case 6: ReadRecord(DvbT2Sel{1, 2}, text); break;
    case 7: ReadRecord(HeldT2(), text); break;
    case 8: {
        KvC2L1Part2Data c2;
        c2.m_DataSlices.resize(1);
        c2.m_DataSlices[0].m_Plps.resize(2);
        c2.m_Notches = {{1, 2}};
        ReadRecord(c2, text);
        break;
    }
    case 9: {
        KvIsdbtParsData isdbt;
        isdbt.m_Layers[2].m_CodeRate = 3;
        ReadRecord(isdbt, text);
        break;
    }
    case 10: ReadRecord(KvC2PlpSigData{1, {{}}}, text); break;
    case 11: ReadRecord(KvS2IsiList{{1, 2}}, text); break;
    case 12: ReadRecord(KvS2IsiSigData{1, 2, {{}}}, text); break;
    case 13: ReadRecord(KvMaData{true, false, 1, 2, 3, 4}, text); break;
    case 14: ReadRecord(KvTpsInfo{}, text); break;
    default: ReadRecord(KvPlpNumBlocks{1, 2, 3}, text); break;
    }
    return 0;
}
