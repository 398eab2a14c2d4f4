#pragma once
// The audio-selector block of the two encoder cards (type numbers 2993 and 2994): one register whose
// bit 0 tells which audio source is selected. The block's base comes from the port's
// "REGISTERS_FWB" property.

#include <cstdint>
#include <memory>

#include <kvapi/KvapiResult.h>

class IKvHal;

class TarvoAudioSelector {
public:
    TarvoAudioSelector();
    ~TarvoAudioSelector();
    TarvoAudioSelector(const TarvoAudioSelector&) = delete;
    TarvoAudioSelector& operator=(const TarvoAudioSelector&) = delete;

    // Binds to the block of port. Any earlier binding is dropped first; when the base cannot be read
    // the failure is returned and the selector stays unbound, so it never reads another block.
    KVAPI_RESULT AttachRegisters(IKvHal* hal, int port);

    // KVAPI_E_NOT_INITIALIZED without a binding (nothing is read).
    KVAPI_RESULT GetState(bool& selected) const;

    bool IsBound() const { return m_pBinding != nullptr; }

private:
    struct Binding {
        uint32_t m_Base;
        IKvHal* m_pHal;
    };
    std::unique_ptr<Binding> m_pBinding;
};
