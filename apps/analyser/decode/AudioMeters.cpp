/*
 * Hands out a loudness meter that remembers its reset value and ignores the audio fed to it, so it
 * measures nothing.
 */
#include "decode/AudioMeters.h"

namespace {

class PendingLoudnessMeter final : public ILoudnessMeter
{
public:
    int ResetValue() const override { return m_Reset; }
    void Reset(int resetValue) override { m_Reset = resetValue; }
    void Feed(const AnalysisBuffer&) override {}

private:
    int m_Reset = 0;
};

} // namespace

std::unique_ptr<ILoudnessMeter> MakeLoudnessMeter()
{
    return std::make_unique<PendingLoudnessMeter>();
}
