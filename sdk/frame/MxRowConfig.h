#pragma once
// The engine's copy of a row configuration. Frames and engine threads share one copy through its
// reference count; the engine resolves the automatic values (-1 line counts, alignments, SD VBI lines)
// once against the row's video standard when it starts the row.

#include <atomic>
#include <cstdint>

#include <kvapi/KvMxRowConfig.h>

class MxVidStdPropsSdi;

class MxRowConfig
{
public:
    // Count 1, not resolved; null when memory runs out.
    static MxRowConfig* Create(const KvMxRowConfig& config);
    explicit MxRowConfig(const KvMxRowConfig& config) : m_Config(config), m_Original(config) {}
    MxRowConfig(const MxRowConfig&) = delete;
    MxRowConfig& operator=(const MxRowConfig&) = delete;

    int AddRef() { return m_RefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; the last one deletes the object. Returns the new count.
    int Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    // Replaces the automatic values by those of the standard; runs once, later calls do nothing.
    void Resolve(const MxVidStdPropsSdi& props);
    bool IsResolved() const { return m_Resolved; }

    KvMxRowConfig m_Config;      // the working copy, resolved in place
    bool m_IsOutput = false;     // set by the engine when it stores the configuration of an output row
    std::atomic<int32_t> m_RefCount{1};
    const KvMxRowConfig m_Original; // as the application gave it
    bool m_Resolved = false;

private:
    ~MxRowConfig() = default;
};

// Least common multiple of two positive alignments (64-bit arithmetic).
int64_t MxLcm(int64_t a, int64_t b);
