#pragma once
// The raw SDI input of an analyser instance as the raw-read thread sees it, over a KvInpChannel.

#include "engine/AnalyserPipeline.h"

class KvInpChannel;

class KvInpChannelInput : public IRawFrameInput
{
public:
    explicit KvInpChannelInput(KvInpChannel& channel) : m_Channel(channel) {}
    int GetMaxFifoSize(int& bytes) override;
    int GetFifoLoad(int& bytes) override;
    int ReadFrame(void* buffer, int& bytes, int timeoutMs) override;
    int GetSdiMode(int& mode) override;
    int GetFlags(int& status, int& latched) override;
    int ClearFifo() override;
    int SetRxControl(int control) override;
    int ClearFlags(int latched) override;
    int Detach() override;

private:
    KvInpChannel& m_Channel;
};
