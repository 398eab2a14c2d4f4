#pragma once
// The view's link to the engine: starts it, sends parameter sets and reads the status record back,
// and keeps the pane flags the working set carries.

#include <ParSet.h>

#include <string>

class CZivraApp;
class IZivraApi;

class CSdiAnalysisGraph
{
public:
    explicit CSdiAnalysisGraph(CZivraApp& app);
    virtual ~CSdiAnalysisGraph() = default;

    // Hands the window to the library and starts the engine with the last-applied start mode.
    // Throws KvExc when that fails on the way.
    bool StartAnalyser(int window);
    bool ExchangeParameters(ParSet& set, bool force);
    bool Exchange(ParSet& set);
    bool SetDisplay(bool picture, int graphMask, bool vectorscope, bool meter);

    bool Started() const { return m_Started; }
    void Stop() { m_Started = false; }
    // The result of the engine start: 0, or the error number.
    int StartResult() const { return m_StartResult; }

    struct DisplayCache
    {
        bool picture = true;
        int graphMask = 0x207;
        bool vectorscope = true;
        bool meter = true;
        bool operator==(const DisplayCache&) const = default;
    };
    const DisplayCache& Cache() const { return m_Cache; }

private:
    CZivraApp& m_App;
    bool m_Started = false;
    int m_StartResult = 0;
    DisplayCache m_Cache;
    std::string m_ErrorText;
};
