// The forwarding operations of KvaMultiHal that take one rule each with their arguments unchanged
// (or with the card port or the sub-device argument turned into the function's own).

#include "device/KvaMultiHal.h"

KVAPI_RESULT KvaMultiHal::GetDriverVersion(int& major, int& minor, int& micro, int& build)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetDriverVersion(major, minor, micro, build) : r;
}

KVAPI_RESULT KvaMultiHal::GetFanSpeed(int fan, int& rpm)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetFanSpeed(fan, rpm) : r;
}

KVAPI_RESULT KvaMultiHal::GetTemperature(int sensor, int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetTemperature(sensor, value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRefClkCnt(int64_t& ticks)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetRefClkCnt(ticks) : r;
}

KVAPI_RESULT KvaMultiHal::GetRefClkCnt32(int& ticks)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetRefClkCnt32(ticks) : r;
}

KVAPI_RESULT KvaMultiHal::GetSubDvcPortMap(int typeNumber, int subDevice, std::vector<SubDvcPortMapEntry>& map)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetSubDvcPortMap(typeNumber, subDevice, map) : r;
}

KVAPI_RESULT KvaMultiHal::GetSubDvcPortMapAll(int typeNumber, std::vector<SubDvcPortMapEntry>& map)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetSubDvcPortMapAll(typeNumber, map) : r;
}

KVAPI_RESULT KvaMultiHal::GetOwnSubDvcPortMap(std::vector<SubDvcPortMapEntry>& map)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetOwnSubDvcPortMap(map) : r;
}

KVAPI_RESULT KvaMultiHal::GetFpgaStatus(int& status)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetFpgaStatus(status) : r;
}

KVAPI_RESULT KvaMultiHal::SetClockControl(bool enable, int value, int kind)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetClockControl(enable, value, kind) : r;
}

KVAPI_RESULT KvaMultiHal::WaitAsyncMultiple(std::vector<IXpAsyncIoCtl*>& requests, int* index)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->WaitAsyncMultiple(requests, index) : r;
}

KVAPI_RESULT KvaMultiHal::Reboot(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->Reboot(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRefClkCntAddress(const volatile uint32_t*& address)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetRefClkCntAddress(address) : r;
}

KVAPI_RESULT KvaMultiHal::I2CLock(int port, int timeoutMs)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->I2CLock(port, timeoutMs) : r;
}

KVAPI_RESULT KvaMultiHal::I2CUnlock(int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->I2CUnlock(port) : r;
}

KVAPI_RESULT KvaMultiHal::I2CRead(int port, int address, uint8_t* buffer, int length)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->I2CRead(port, address, buffer, length) : r;
}

KVAPI_RESULT KvaMultiHal::I2CWrite(int port, int address, const uint8_t* data, int length)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->I2CWrite(port, address, data, length) : r;
}

KVAPI_RESULT KvaMultiHal::I2CWriteRead(int port, int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->I2CWriteRead(port, writeAddress, data, writeLength, readAddress, buffer, readLength) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxLock(int port, bool& a, bool& b)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->GetRxLock(port, a, b) : r;
}

KVAPI_RESULT KvaMultiHal::I2CReadDevice(int address, uint8_t* buffer, int length, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->I2CReadDevice(address, buffer, length, port) : r;
}

KVAPI_RESULT KvaMultiHal::I2CWriteDevice(int address, const uint8_t* data, int length, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->I2CWriteDevice(address, data, length, port) : r;
}

KVAPI_RESULT KvaMultiHal::I2CWriteReadDevice(int writeAddress, const uint8_t* data, int writeLength, int readAddress, uint8_t* buffer, int readLength, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->I2CWriteReadDevice(writeAddress, data, writeLength, readAddress, buffer, readLength, port) : r;
}

KVAPI_RESULT KvaMultiHal::VpdDelete(int section, const char* keyword, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->VpdDelete(section, keyword, port) : r;
}

KVAPI_RESULT KvaMultiHal::VpdRead(int section, const char* keyword, char* buffer, int& length, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->VpdRead(section, keyword, buffer, length, port) : r;
}

KVAPI_RESULT KvaMultiHal::VpdWrite(int section, const char* keyword, const char* data, int length, int flags, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->VpdWrite(section, keyword, data, length, flags, port) : r;
}

KVAPI_RESULT KvaMultiHal::VpdReadRaw(int section, char* buffer, int start, int& length, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->VpdReadRaw(section, buffer, start, length, port) : r;
}

KVAPI_RESULT KvaMultiHal::VpdWriteRaw(int section, const char* data, int start, int length, int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = SubHal(port, r);
    return target != nullptr ? target->VpdWriteRaw(section, data, start, length, port) : r;
}

KVAPI_RESULT KvaMultiHal::SetClkSource(int source, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetClkSource(source, value) : r;
}

KVAPI_RESULT KvaMultiHal::Read(void* buffer, int length, int* moved)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Read(buffer, length, moved) : r;
}

KVAPI_RESULT KvaMultiHal::ClearRxFlags(int mask)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ClearRxFlags(mask) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxB4(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxB4(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxFlags(int& status, int& latched)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxFlags(status, latched) : r;
}

KVAPI_RESULT KvaMultiHal::RxLedControl(int state)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->RxLedControl(state) : r;
}

KVAPI_RESULT KvaMultiHal::ResetRx(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ResetRx(mode) : r;
}

KVAPI_RESULT KvaMultiHal::GetStatus(int& a, int& b, int& c)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetStatus(a, b, c) : r;
}

KVAPI_RESULT KvaMultiHal::GetTsRateBps(int& bitsPerSecond)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetTsRateBps(bitsPerSecond) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxReg52(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxReg52(value) : r;
}

KVAPI_RESULT KvaMultiHal::DmaRead(int x, int y, int z, int size, void* buffer)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaRead(x, y, z, size, buffer) : r;
}

KVAPI_RESULT KvaMultiHal::DmaWrite(int x, int y)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaWrite(x, y) : r;
}

KVAPI_RESULT KvaMultiHal::DmaStart(int x, int y, int z)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaStart(x, y, z) : r;
}

KVAPI_RESULT KvaMultiHal::DmaStop(int x, int y, int z)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaStop(x, y, z) : r;
}

KVAPI_RESULT KvaMultiHal::ClearTxFlags(int mask)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ClearTxFlags(mask) : r;
}

KVAPI_RESULT KvaMultiHal::GetFifoEmptyLevel(int& bytes)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFifoEmptyLevel(bytes) : r;
}

KVAPI_RESULT KvaMultiHal::GetExtClkFreq(int& hertz)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetExtClkFreq(hertz) : r;
}

KVAPI_RESULT KvaMultiHal::SetFailsafeAlive(int port)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetFailsafeAlive(port) : r;
}

KVAPI_RESULT KvaMultiHal::SetFailsafeAliveOwn()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetFailsafeAliveOwn() : r;
}

KVAPI_RESULT KvaMultiHal::SetFailsafeConfig(int port, bool enable, int timeout)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetFailsafeConfig(port, enable, timeout) : r;
}

KVAPI_RESULT KvaMultiHal::SetFailsafeConfigOwn(bool enable, int timeout)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetFailsafeConfigOwn(enable, timeout) : r;
}

KVAPI_RESULT KvaMultiHal::GetFailsafeInfo(int port, bool& enable, int& timeout, bool& alive)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFailsafeInfo(port, enable, timeout, alive) : r;
}

KVAPI_RESULT KvaMultiHal::GetFailsafeInfoOwn(bool& enable, int& timeout, bool& alive)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFailsafeInfoOwn(enable, timeout, alive) : r;
}

KVAPI_RESULT KvaMultiHal::GetTxFlags(int& status, int& latched)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetTxFlags(status, latched) : r;
}

KVAPI_RESULT KvaMultiHal::GetTxReg44(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetTxReg44(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetTxReg44(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetTxReg44(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetTxR4B17(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetTxR4B17(value) : r;
}

KVAPI_RESULT KvaMultiHal::ResetTx(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ResetTx(mode) : r;
}

KVAPI_RESULT KvaMultiHal::Write(const void* buffer, int length, int* moved)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Write(buffer, length, moved) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadGpsRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadGpsRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadGpsRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteGpsRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteGpsRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteGpsRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteGpsRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadModRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadModRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadModRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadModRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteModRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteModRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteModRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteModRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRfRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRfRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRfRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRfRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRfRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRfRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRfRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRfRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRxRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRxRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadRxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadRxRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRxRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRxRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteRxRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteRxRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadTxRegister(int offset, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadTxRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::ReadTxRegisterField(int offset, uint32_t mask, int shift, uint32_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadTxRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteTxRegister(int offset, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteTxRegister(offset, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteTxRegisterField(int offset, uint32_t mask, int shift, uint32_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteTxRegisterField(offset, mask, shift, value) : r;
}

KVAPI_RESULT KvaMultiHal::SetTxLoopback(int on)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetTxLoopback(on) : r;
}

KVAPI_RESULT KvaMultiHal::Open(int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetModR32B0(bool&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::SetModR32B0(bool) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::I2CLockDevice(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::I2CUnlockDevice() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::ReadRxLoopbackData(char*, int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetDeviceInfo(KvaDeviceInfo& info)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetDeviceInfo(info) : r;
}

KVAPI_RESULT KvaMultiHal::GetFn3128Value(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetFn3128Value(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetGenlockState(int& state, int& vidStd)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetGenlockState(state, vidStd) : r;
}

KVAPI_RESULT KvaMultiHal::GetGenReg0Low(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetGenReg0Low(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetGenReg0Low(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetGenReg0Low(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetGenReg0Bit4(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetGenReg0Bit4(flag) : r;
}

KVAPI_RESULT KvaMultiHal::SetGenReg4Bit0()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetGenReg4Bit0() : r;
}

KVAPI_RESULT KvaMultiHal::SetGenReg12Mode(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetGenReg12Mode(mode) : r;
}

KVAPI_RESULT KvaMultiHal::SetGenReg8()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->SetGenReg8() : r;
}

KVAPI_RESULT KvaMultiHal::GetGenReg8Low(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetGenReg8Low(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetGenReg16Pair(int (&values)[2])
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = FirstHal(r);
    return target != nullptr ? target->GetGenReg16Pair(values) : r;
}

KVAPI_RESULT KvaMultiHal::DriverRead3141(int a, uint8_t* out, int& length, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(a, r);
    return target != nullptr ? target->DriverRead3141(a, out, length, value) : r;
}

KVAPI_RESULT KvaMultiHal::DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->DetectVidStd(port, vidStd, payloadId, value, linkStd) : r;
}

KVAPI_RESULT KvaMultiHal::GetPortStatus(int port, KvaPortStatus& status)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->GetPortStatus(port, status) : r;
}

KVAPI_RESULT KvaMultiHal::WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c, int64_t& value, int& d)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->WaitFrameInterrupt(port, a, timeoutMs, b, c, value, d) : r;
}

KVAPI_RESULT KvaMultiHal::GetLastFrame(int port, int64_t& frame, int timeoutMs)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = PortHal(port, r);
    return target != nullptr ? target->GetLastFrame(port, frame, timeoutMs) : r;
}

KVAPI_RESULT KvaMultiHal::DriverCommand(const uint8_t* data, int length, uint8_t* out, int& outLength, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DriverCommand(data, length, out, outLength, value) : r;
}

KVAPI_RESULT KvaMultiHal::GetFn3141Values(int& a, int& b, int& c, int& d)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFn3141Values(a, b, c, d) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxField18(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxField18(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxField18Bool(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxField18Bool(value) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd14(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd14(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxBit27(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxBit27(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxField25(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxField25(value) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd14Mode(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd14Mode(mode) : r;
}

KVAPI_RESULT KvaMultiHal::GetFrameValue10(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFrameValue10(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetFrameValue11(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFrameValue11(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetFrameValue12(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFrameValue12(value) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd13(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd13(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxBit0(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxBit0(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit0(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit0(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit1(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit1(flag) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit2(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit2(flag) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit3(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit3(flag) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxField4(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxField4(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg12Mode(int mode)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg12Mode(mode) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxBit10(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxBit10(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxBit9(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxBit9(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxReg124(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxReg124(value) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxField15(int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxField15(value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxField15(int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxField15(value) : r;
}

KVAPI_RESULT KvaMultiHal::ClearRxReg4Bit0()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ClearRxReg4Bit0() : r;
}

KVAPI_RESULT KvaMultiHal::ClearRxReg4Bit1()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ClearRxReg4Bit1() : r;
}

KVAPI_RESULT KvaMultiHal::GetRxVidStdFlags(int& flags)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxVidStdFlags(flags) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxVidStdFlags(int flags)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxVidStdFlags(flags) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit26(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit26(flag) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxBit27(bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxBit27(flag) : r;
}

KVAPI_RESULT KvaMultiHal::GetRxClockHz(int& hertz)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetRxClockHz(hertz) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxClockHz(int hertz)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxClockHz(hertz) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg68(int channel, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg68(channel, value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg72(int channel, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg72(channel, value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg76(int channel, int value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg76(channel, value) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg80(int channel, int low, int high)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg80(channel, low, high) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg100(int value, bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg100(value, flag) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg104(int low, int high)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg104(low, high) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg108(int low, int high)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg108(low, high) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg112(int low, int high)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg112(low, high) : r;
}

KVAPI_RESULT KvaMultiHal::SetRxReg116(int low, int high)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->SetRxReg116(low, high) : r;
}

KVAPI_RESULT KvaMultiHal::ReadIndirect(int address, uint16_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->ReadIndirect(address, value) : r;
}

KVAPI_RESULT KvaMultiHal::WriteIndirect(int address, uint16_t value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->WriteIndirect(address, value) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd24(a, b, c, d, e, f, g, h) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd4()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd4() : r;
}

KVAPI_RESULT KvaMultiHal::GetFrameValue5(int64_t& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFrameValue5(value) : r;
}

KVAPI_RESULT KvaMultiHal::FrameQuery21(int a, int b, int64_t& first, int64_t& second)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameQuery21(a, b, first, second) : r;
}

KVAPI_RESULT KvaMultiHal::FrameCmd20(int a, int b)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->FrameCmd20(a, b) : r;
}

KVAPI_RESULT KvaMultiHal::DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaReadFrame(buffer, size, pars) : r;
}

KVAPI_RESULT KvaMultiHal::DmaWriteFrame(const void* buffer, int& size, const FrameBufDmaPars& pars)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->DmaWriteFrame(buffer, size, pars) : r;
}

KVAPI_RESULT KvaMultiHal::GetFrameVidStd(int& vidStd, int& value)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetFrameVidStd(vidStd, value) : r;
}

KVAPI_RESULT KvaMultiHal::GetTransferSize(const FrameBufDmaPars& pars, int& size)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->GetTransferSize(pars, size) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3136Cmd3()
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3136Cmd3() : r;
}

KVAPI_RESULT KvaMultiHal::Fn3136Read(uint8_t* out, int a, int b, int& length)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3136Read(out, a, b, length) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3136Write(const uint8_t* data, int length, int flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3136Write(data, length, flag) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142Cmd1(int a, bool flag)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142Cmd1(a, flag) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142Cmd4(int a, int b, int c)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142Cmd4(a, b, c) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142ExclusiveAccess(int a, int command)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142ExclusiveAccess(a, command) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142Get3(int a, int& x, int& y, int& z)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142Get3(a, x, y, z) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142Read(int a, uint8_t* out, int value, int length)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142Read(a, out, value, length) : r;
}

KVAPI_RESULT KvaMultiHal::Fn3142Write(int a, const uint8_t* data, int value, int length)
{
    KVAPI_RESULT r = KVAPI_OK;
    KvaHal* target = OwnHal(r);
    return target != nullptr ? target->Fn3142Write(a, data, value, length) : r;
}

KVAPI_RESULT KvaMultiHal::ClearReg1280() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetFn3125Version(int&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::Fn3141Cmd3(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::Fn3141Cmd3Own() { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetDmaStatus(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetMatrixVidStd(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::SetMatrixVidStd(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetMatrixState(int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::SetMatrixState(int) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetPortModes(int, std::vector<int>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::SetPortModes(int, const std::vector<int>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::GetPortList(int, std::vector<KvaPortListEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::Fn3139Read(int, uint8_t*, int, int&) { return KVAPI_E_NOT_SUPPORTED; }
KVAPI_RESULT KvaMultiHal::SetTxModes(const std::vector<int>&, int) { return KVAPI_E_NOT_SUPPORTED; }