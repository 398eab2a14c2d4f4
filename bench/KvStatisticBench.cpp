// The statistics XML form on a reply the size of a DVB-T2 GetStatistics: the run of kvstat elements
// written and read whole (records included), next to tinyxml2 merely parsing the same text and
// visiting every attribute, the least any reader of it must do.
#include <kvapi/KvStatistic.h>

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace Kvapi;

namespace {

// The nineteen statistics a DVB-T2 port offers, the L1 record with eight PLPs.
std::vector<KvStatistic> T2Reply()
{
    // The order matters: the record values are assigned by position after the loop, where 5 is id
    // 770, 12 is id 773 and 14 is id 775.
    const int32_t ids[] = {512, 262, 257, 269, 270, 770, 13, 12, 782, 278, 267, 772, 773, 774, 775, 10, 268, 263, 11};
    std::vector<KvStatistic> stats;
    for (int32_t id : ids) {
        KvStatistic s(id);
        // The constructor sets the value type from the id. Types other than these three keep their
        // constructed state here, and three entries are filled in afterwards.
        switch (s.m_ValueType) {
        case KVAPI_STAT_VT_BOOL: s.SetValueBool(true); break;
        case KVAPI_STAT_VT_DOUBLE: s.SetValueDouble(1.23456e-7); break;
        case KVAPI_STAT_VT_INT: s.SetValueInt(285); break;
        default: break;
        }
        stats.push_back(std::move(s));
    }
    KvT2L1Data l1;
    l1.m_L1Post.m_Plps.resize(8);
    l1.m_L1Post.m_Rfs.resize(2);
    stats[5].SetValueT2L1Data(l1);
    stats[12].SetValueMaData({true, false, 1, 2, 3, 4});
    stats[14].SetValuePlpNumBlocks({10, 2, 200});
    return stats;
}

void BM_StatisticsToXml(benchmark::State& state)
{
    const std::vector<KvStatistic> stats = T2Reply();
    std::u16string text;
    for (auto _ : state) {
        StatisticsToXml(stats.data(), static_cast<int32_t>(stats.size()), text);
        benchmark::DoNotOptimize(text.data());
    }
    // Items are UTF-16 code units of the reply, in all three benchmarks, so their item rates
    // compare directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StatisticsToXml);

void BM_StatisticsFromXml(benchmark::State& state)
{
    const std::vector<KvStatistic> stats = T2Reply();
    std::u16string text;
    StatisticsToXml(stats.data(), static_cast<int32_t>(stats.size()), text);
    std::vector<KvStatistic> into(stats.size());
    for (auto _ : state) {
        // The pointer and count are set again for each pass, so every call is offered the whole
        // array. The elements themselves are reused and still hold the previous pass's values.
        KvStatistic* p = into.data();
        int32_t count = static_cast<int32_t>(into.size());
        benchmark::DoNotOptimize(StatisticsFromXml(text, p, count));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StatisticsFromXml);

// Siblings are walked by the loop and children by recursion; a null element gives 0. For a x="2"
// holding b y="3", followed by c z="4", the sum is 2 + 3 + 4 = 9. Text that is not an integer adds
// 0.
size_t Visit(const tinyxml2::XMLElement* e)
{
    size_t n = 0;
    for (; e != nullptr; e = e->NextSiblingElement()) {
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
            n += static_cast<size_t>(a->IntValue());
        n += Visit(e->FirstChildElement());
    }
    return n;
}

void BM_Tinyxml2ParseAndVisit(benchmark::State& state)
{
    const std::vector<KvStatistic> stats = T2Reply();
    std::u16string wide;
    StatisticsToXml(stats.data(), static_cast<int32_t>(stats.size()), wide);
    // The reply is a run of sibling elements, so a single root is wrapped around it. Each code
    // unit is narrowed to one char, which suits ASCII text only.
    const std::string text = "<r>" + std::string(wide.begin(), wide.end()) + "</r>";
    tinyxml2::XMLDocument d;
    for (auto _ : state) {
        // Parse clears the document first, so one object serves every pass.
        d.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(Visit(d.RootElement()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wide.size()));
}
BENCHMARK(BM_Tinyxml2ParseAndVisit);

}  // namespace
BENCHMARK_MAIN();
