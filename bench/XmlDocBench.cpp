// XmlDoc against tinyxml2 on the same document: parsing a large statistics-like text, and building
// one the way the payload writers do (add an element, set its attributes, insert child markup).
// The text is ASCII, so both parsers see the same number of characters (items/s).
#include "core/XmlDoc.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>

namespace {

// The count changes only the number of records, and sid is the one value that differs between
// them, so text length grows almost linearly; a count of 0 gives an empty list element.
std::string MakeStatistics(int count)
{
    std::string s = "<?xml version=\"1.0\"?>\r\n<list>\r\n";
    for (int i = 0; i < count; i++) {
        s += "<kvstat res=\"0\" sid=\"" + std::to_string(i) +
             "\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"2\" dbl=\"1.23457e-05\">\r\n"
             "<t2plpblocks nb=\"12\" nbmin=\"1\" nbmax=\"200\"/>\r\n</kvstat>\r\n";
    }
    return s + "</list>\r\n";
}

// Copies each char into one UTF-16 unit without decoding, which is right only for ASCII; a
// multi-byte UTF-8 character would become several wrong units.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void BM_XmlDocParse(benchmark::State& state)
{
    const std::u16string text = Widen(MakeStatistics(static_cast<int>(state.range(0))));
    // The text and the parser object are made outside the timed loop, so each iteration measures
    // parsing into an object that is used again.
    XmlDoc d;
    for (auto _ : state)
        benchmark::DoNotOptimize(d.SetDocument(text));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// With 100 times the records, a similar items/s at both sizes means that parse time grows linearly
// with the text.
BENCHMARK(BM_XmlDocParse)->Arg(100)->Arg(10000);

void BM_Tinyxml2Parse(benchmark::State& state)
{
    const std::string text = MakeStatistics(static_cast<int>(state.range(0)));
    tinyxml2::XMLDocument d;
    for (auto _ : state)
        benchmark::DoNotOptimize(d.Parse(text.data(), text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Tinyxml2Parse)->Arg(100)->Arg(10000);

// Parse, then read every statistic's id and its child's markup, as the array reader does.
void BM_XmlDocReadAll(benchmark::State& state)
{
    const std::u16string text = Widen(MakeStatistics(static_cast<int>(state.range(0))));
    XmlDoc d;
    for (auto _ : state) {
        d.SetDocument(text);
        d.FindElement(u"list");
        d.IntoElement();
        size_t sum = 0;
        // Each pass must leave the record it entered, so that the next search runs among the
        // records and not inside the last one.
        while (d.FindElement(u"kvstat")) {
            sum += d.GetAttribute(u"sid").size();
            d.IntoElement();
            d.FindElement(u"t2plpblocks");
            sum += d.GetMainSubDoc().size();
            d.OutOfElement();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_XmlDocReadAll)->Arg(1000);

void BM_XmlDocBuild(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh document per iteration keeps records from piling up across iterations, and puts
        // construction and destruction into the measured time.
        XmlDoc d;
        d.AddElementImpl(u"list");
        d.IntoElement();
        for (int i = 0; i < count; i++) {
            d.AddElementImpl(u"kvstat");
            d.SetMainAttribute(u"res", 0);
            d.SetMainAttribute(u"sid", i);
            d.SetMainAttribute(u"vt", 2);
            d.SetMainAttribute(u"dbl", u"1.23457e-05");
            d.IntoElement();
            d.AddSubDocImpl(u"<t2plpblocks nb=\"12\" nbmin=\"1\" nbmax=\"200\"/>", XmlDoc::kAddBefore);
            // Steps back to the level of the records; without it the next kvstat would be added
            // inside this one.
            d.OutOfElement();
        }
        benchmark::DoNotOptimize(d.GetDoc().size());
    }
}
BENCHMARK(BM_XmlDocBuild)->Arg(1000);

void BM_Tinyxml2Build(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        tinyxml2::XMLDocument d;
        auto* list = d.NewElement("list");
        d.InsertEndChild(list);
        for (int i = 0; i < count; i++) {
            auto* e = d.NewElement("kvstat");
            e->SetAttribute("res", 0);
            e->SetAttribute("sid", i);
            e->SetAttribute("vt", 2);
            e->SetAttribute("dbl", "1.23457e-05");
            // tinyxml2 links only nodes that belong to the same document, so the markup is parsed
            // in a temporary one and its root cloned into d, which then owns the copy.
            tinyxml2::XMLDocument child;
            child.Parse("<t2plpblocks nb=\"12\" nbmin=\"1\" nbmax=\"200\"/>");
            e->InsertFirstChild(child.RootElement()->DeepClone(&d));
            list->InsertEndChild(e);
        }
        // Printing makes the text, so that this benchmark too ends with a serialized document.
        tinyxml2::XMLPrinter out;
        d.Print(&out);
        benchmark::DoNotOptimize(out.CStrSize());
    }
}
BENCHMARK(BM_Tinyxml2Build)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
