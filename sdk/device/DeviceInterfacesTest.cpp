// Compiled, not run: one call per consumer use of the device interfaces, in the shape the consumers
// call them, so a missing operation or a signature that drifted stops the build.

#include <gtest/gtest.h>

#include <type_traits>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvDetVidStdEx.h>
#include <kvapi/KvDevice.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvPortDesc.h>
#include <kvapi/MacAddress.h>

#include "device/IDevice.h"
#include "device/IDeviceInt.h"
#include "device/IKvHal.h"
#include "device/IKvHalInt.h"
#include "device/IKvaHal.h"

namespace {

// Works on interface references, so it needs no concrete device. Nothing calls it, and
// [[maybe_unused]] keeps the compiler from warning about that. The argument values only have to
// fit the parameter types; they are not a usable sequence of device calls.
[[maybe_unused]] void UseDevice(IDevice& dev, IXpAsyncIoCtl* request, std::vector<IXpAsyncIoCtl*>& requests,
                                const ModParSet& modPars)
{
    // The types of these variables are part of the check. A non-const reference parameter binds
    // only to a variable of its own type, so an output that changed from int to int64_t would no
    // longer compile.
    int i = 0, j = 0, k = 0;
    int64_t ll = 0, ll2 = 0;
    uint64_t ull = 0;
    bool b = false;
    KvCaps caps;
    KvDeviceDesc desc;
    KvDetVidStdEx vid;
    IDevice* other = nullptr;
    IoConfigItem item;
    char text[64];

    dev.AddRef();
    dev.Release();
    i = dev.Category();
    i = dev.FirmwareVersion();
    i = dev.FirmwareVariant();
    // Holding the result in a named vector pins the element type. This variable, hal, core and
    // same are never read, which is why they are cast to void at the end.
    std::vector<int32_t> linked = dev.GetSubPorts(0);
    b = dev.HasSubPorts(0);
    i = dev.PortCount();
    i = dev.MainPortCount();
    i = dev.GetHwFuncCount();
    i = dev.TypeNumber();
    i = dev.SubType();
    i = dev.RefClkFreq();
    // An assignment checks less than an output argument: a Serial that returned a plain int would
    // still convert and compile here.
    ll = dev.Serial();
    IKvHal* hal = dev.GetHal();
    b = dev.HasFunctionBlocks();
    KvProxyCORE* core = dev.GetCoreProxy();
    // Bound to a non-const reference, so a GetPortCaps that returned its result by value would
    // stop the build.
    KvCaps& same = dev.GetPortCaps(caps, 0);
    dev.CheckFirmwareState();
    dev.GetDvbCarrierId(0, ull);
    // An IDevice** does not accept the address of a pointer to a derived class, so callers need a
    // variable of exactly this pointer type.
    dev.OpenInstance(&other, 1);
    dev.DetectIoStd(0, i, j);
    dev.GetEventRequest(request);
    dev.DecodeEvent(request, i, j, k);
    // As an int, -1 has all its bits set, so the mask selects every bit.
    dev.SubscribeEvents(-1);
    dev.UnsubscribeEvents();
    dev.GetDeviceProperty(19, i);
    dev.GetDescriptor(desc);
    dev.GetFailsafeAlive(0, i);
    dev.GetFailsafeConfig(0, i, j);
    dev.GetGpsStatus(i, j);
    dev.GetGpsTime(i);
    // Six, five, four and three arguments: one call for each of the GetIoConfig overloads that
    // Device overrides.
    dev.GetIoConfig(0, 0, i, j, ll, ll2);
    dev.GetIoConfig(0, 0, i, j, ll);
    dev.GetIoConfig(0, 0, i, j);
    dev.GetIoConfig(0, 0, i);
    dev.GetRefClkCnt32(i);
    dev.ApplyGenlockToOutputs(-1);
    dev.ProbePort(0);
    // Spells out all eight arguments: name, port, output, type number, selector, hardware
    // revision, firmware version and firmware variant. This one names port 0, while the PORT_COUNT
    // call below passes -1 as the port.
    dev.GetPropertyBool("CAP_SDI", 0, b, -1, -1, 0, 0, -1);
    dev.GetPropertyInt("PORT_COUNT", -1, i, -1, -1, 0, 0, -1);
    dev.SetFailsafeAlive(0);
    dev.SetFailsafeConfig(0, 1, 20);
    dev.SetIoConfig(&item, 1);
    // The narrow keyword together with an int variable selects the overload with const char* and
    // int&. A u"PN" literal would select the char16_t one.
    dev.VpdRead("PN", text, i);
    dev.IoCtlAsync(request);
    dev.AbortAsync(request);
    dev.WaitAsyncMultiple(requests, &i);
    dev.WaitAsync(request);
    dev.DetectVidStd(0, vid);
    dev.GetAttributeForPars(0, 1, modPars, i);
    (void)linked, (void)hal, (void)core, (void)same;
}

// Covers the internal interface separately, since a consumer may hold an IDeviceInt without going
// through IDevice.
[[maybe_unused]] void UseDeviceInt(IDeviceInt& dev)
{
    // Four records, the same number that GetTable is given as its row limit. Change both together.
    PropertyTableRow rows[4];
    int n = 0;
    uint32_t v = 0;
    uint8_t buf[4];
    dev.GetTable(0, "SUB_PORT_MAP", 4, rows, n);
    dev.I2CRead(-1, 0x50, buf, 4);
    dev.ReadRegister(0, v);
    // The order is address, mask, shift, value. All four are integers, so swapping mask and shift
    // would still compile; this line cannot catch that.
    dev.WriteRegisterField(4, 1, 0, 0);
    dev.Reboot(0);
}

// A template, so the calls are checked here but no code is made: the facade's bodies (and with them
// its type information) come with the device object.
template <typename = void>
[[maybe_unused]] void UseFacade(KvDevice& kv, const uint8_t* ipv4)
{
    // The check works because nothing in this body depends on the template parameter. An
    // expression that did would be examined only on instantiation, which does not happen here.
    KvDetVidStdEx vid;
    KvPortDesc descs[4];
    int n = 0;
    bool attached = kv.IsAttached();
    KVAPI_RESULT r = kv.AttachToSerial(1234);
    r = kv.AttachToType(2172, 0);
    r = kv.AttachToIpAddr(ipv4);
    r = kv.Detach();
    r = kv.DetectVidStd(1, vid);
    // The capacity comes first, then the count, then the array; 4 matches the size of descs.
    r = kv.GetPortDescriptors(4, n, descs);
    r = kv.SetIoConfig(1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_INPUT, -1, -1, -1);
    IDevice* impl = kv.GetDevice();
    (void)attached, (void)r, (void)impl;
}

// Records such as KvDemodPars and IpPars come in as parameters, so the check does not depend on
// how they are constructed. The calls are grouped by the kind of port or hardware section they
// serve.
[[maybe_unused]] void UseHal(IKvHal& hal, IXpAsyncIoCtl* request, std::vector<IXpAsyncIoCtl*>& requests,
                             KvDemodPars& pars, KvConstPoint* points, KvStatistic* stats, DvbT2Sel& t2,
                             DvbC2Sel& c2, IpPars& ipPars, KvIpRxStat& ipStat)
{
    int a = 0, b = 0, c = 0, d = 0;
    int64_t ll = 0;
    bool f = false, g = false;
    uint32_t u = 0;
    uint8_t buf[16];
    char text[64];
    IKvHal* port = nullptr;
    MacAddress mac;
    IoConfigItem item;
    DemodIqSettings iq;
    PropertyTableRow rows[4];
    RegisterWrite list[2];
    KvStatistic* statsOut = stats;

    // lifecycle, properties, access
    hal.OpenInstance(&port, 0, 1);
    hal.Open(0, -1, 0);
    hal.Close();
    hal.GetRefClkCnt(ll);
    hal.GetRefClkCnt32(a);
    hal.I2CLock(0, 100);
    hal.I2CReadDevice(0x50, buf, 4, -1);
    // As in Device's I2CWriteRead, the write and the read each have their own address, buffer and
    // length: 1 byte for 0x50, then 4 bytes from 0x51. Using buf for both is fine for a compile
    // check.
    hal.I2CWriteReadDevice(0x50, buf, 1, 0x51, buf, 4, -1);
    hal.GetIoConfig(&item, 1);
    hal.SetIoConfig(&item, 1);
    hal.SetDeviceMode(1);
    // The output here is an int64_t, whereas Device's typed getters each give a width of their
    // own, so a value has to be converted on its way between the two.
    hal.GetPropertyValue("REGISTERS_TX", 0, -1, -1, 0, 0, -1, 1, ll);
    hal.GetPropertyString("NAME", 0, -1, -1, 0, 0, -1, text, a);
    hal.SetModStreaming(true, 0);
    hal.ExclusiveAccess(1, 0);
    // The table name follows the port, type and version arguments here, while IDeviceInt's
    // GetTable has it second. The row limit, rows and count close both lists in the same order.
    hal.GetTable(0, -1, -1, 0, 0, -1, "SUB_PORT_MAP", 4, rows, a);
    hal.SetModPower(true);
    hal.StartStream(0, true);
    hal.VpdRead(6, "PN", text, a, -1);
    // demodulator
    hal.DemodSvcCmd34(1);
    hal.SetAntPower(1);
    // nullptr converts to any pointer type, so these two arguments show only that a pointer is
    // accepted, not which one.
    hal.BlindScan(nullptr, nullptr, &pars, 1, 2, 3);
    hal.BlindScanLegacy(0, a, nullptr, 1, 2, 3);
    hal.DemodSvcCmd51();
    hal.GetConstellationPoints(100, points, 0);
    hal.GetDemodControl(&pars);
    hal.GetDemodControlRaw(a, b, c, d);
    hal.SetDemodControl(&pars);
    hal.SetDemodControlRaw(a, b, c, d);
    hal.SetEqualiser(1);
    hal.SetErrorStatMode(1, 2);
    hal.SetDemodCallback(nullptr, 0);
    hal.GetStatistics(1, stats);
    hal.GetSupportedStatistics(a, statsOut);
    hal.OpenDemodSession(1234, 0, 2137);
    hal.LnbSendBurst(1);
    hal.LnbSendDiseqcMsg(buf, 3, buf, a);
    hal.LnbEnable(1);
    hal.LnbEnableTone(1);
    hal.LnbSetVoltage(13);
    hal.SpectrumScan(nullptr, nullptr, 0, 1, 2, 3);
    hal.DemodSvcCmd53();
    hal.DemodSvcCmd41(t2);
    hal.DemodSvcCmd39(c2);
    hal.DemodSvcCmd42(t2);
    hal.DemodSvcCmd40(c2);
    hal.DemodSvcEnable(1);
    hal.DemodSvcCmd12(iq);
    hal.GetTunerFrequency(ll, 0);
    hal.SetTunerFrequency(ll, 0);
    hal.TuneFreq(ll, &pars);
    hal.Tune(ll, 1, 2, 3, 4);
    hal.DemodSvcCmd47(0);
    // IF-ADC, IQD, RPM, SRC
    hal.SetIfAdcEnable(true);
    hal.SetIfAdcBit4(true);
    hal.SetIfAdcBit8(1);
    hal.SetIfAdcBit12(true);
    hal.GetIfAdcState(a);
    hal.SetIfAdcReg12Low(1);
    hal.SetIfAdcField12(1);
    hal.SetIfAdcReg16(1);
    hal.SetIfAdcReg20(1);
    hal.SetIfAdcReg24(1);
    hal.SetIfAdcReg32(1);
    hal.SetIfAdcReg40(1);
    hal.IfAdcI2cWrite(1, 2);
    hal.SetIqdEnable(true);
    hal.SetIqdReg4(1);
    // The address of a single int stands in for an array, with a count of 1 to match.
    // WriteModR80Table below is called the same way.
    hal.LoadIqdCoefficients(&a, 1);
    hal.SetIqdReg8(1);
    hal.SetRpmEnable(true);
    hal.SetRpmField16(1);
    hal.SetRpmField20(1);
    hal.SetRpmField24(1);
    hal.SetSrcEnable(true);
    hal.SetSrcReg16(1);
    // network and IP
    hal.GetIpPhyFlag(0, f);
    hal.SetIpPhyFlag(0, f);
    hal.GetIpPhySpeed(0, f, a);
    hal.GetMacAddress(0, mac);
    hal.IpTxGetVal1(a);
    hal.IpTxSetVal2(a, 0x2E);
    hal.IpTxCmd3(a);
    hal.IpTxGet4(a, b, c);
    // Passes the m_Mac member twice, not the MacAddress record, so both the call and the member's
    // type are checked.
    hal.IpTxSetPars(a, ipPars, mac.m_Mac, mac.m_Mac);
    hal.IpTxSet6(a, 1);
    hal.IpRxGet1(a);
    hal.IpRxSet2(a, 0xE);
    hal.IpRxCmd3(a);
    hal.IpRxGet4(a, b, c);
    hal.IpRxGetStatus(a, ipPars);
    hal.IpRxGetInfo(a, ipStat);
    hal.IpRxSetPars(a, ipPars);
    hal.IpRxSetFlags(a, 17);
    hal.IpRxGet7(a, b, c);
    hal.IpRxGet8(a, b);
    hal.IpRxCmd5(a);
    hal.IpRxSet6(a, 1);
    hal.IpRxGetVals(a, 1, 2, 3, 4, 5);
    // input ports
    hal.Read(buf, 16, nullptr);
    // Together with the line above, this shows that the last argument can be null or the address
    // of an int. It must therefore stay a pointer; a reference would break the null form.
    hal.Read(buf, 16, &a);
    hal.SetRefClkFreq(27000000);
    hal.GetRxStatus(a, b, c);
    hal.ClearRxFlags(2);
    hal.SetRxB4(1);
    hal.SetRxControl(1);
    hal.GetRxControl(a);
    hal.GetRxFifoLoad(a);
    hal.GetRxMaxFifoSize(a);
    hal.GetRxFlags(a, b);
    hal.GetRxLock(0, f, g);
    hal.RxLedControl(1);
    hal.GetRxSdiMode(a);
    hal.SetRxSdiMode(a);
    hal.GetRxMode(a);
    hal.SetRxMode(a);
    hal.PolarityControl(0);
    hal.ResetRx(0);
    hal.SetRxB25(true);
    hal.GetStatus(a, b, c);
    hal.GetTsRateBps(a);
    hal.GetRxReg52(a);
    // DMA and output ports
    hal.DmaRead(0, 1, 2, 16, buf);
    hal.DmaWrite(1, 2);
    hal.DmaStart(0, 1, 2);
    hal.DmaStop(0, 1, 2);
    hal.ClearTxFlags(0x2E);
    hal.GetTxControl(a);
    hal.SetTxControl(3);
    hal.GetFifoEmptyLevel(a);
    hal.GetExtClkFreq(a);
    hal.GetTxFifoLoad(a);
    hal.GetTxFifoSize(a);
    hal.GetTxFifoSizeMax(a);
    hal.SetTxFifoSize(a);
    hal.GetTxFlags(a, b);
    hal.TxLedControl(1);
    hal.GetTxSdiMode(a, b);
    hal.SetTxSdiMode(a, false);
    hal.GetTxMode(a, b);
    hal.SetTxMode(a, false);
    hal.GetTxReg12(a);
    hal.SetTxReg12(a);
    hal.GetTxReg44(a);
    hal.SetTxReg44(a);
    hal.SetTxPolarity(1);
    hal.ResetTx(1);
    hal.Write(buf, 16, nullptr);
    // registers and asynchronous requests
    hal.WriteRegisterList(list, 2);
    hal.ReadRegister(0, u);
    hal.ReadRegisterField(0, 0xF, 0, u);
    hal.WriteRegister(0, u);
    hal.WriteRegisterField(0, 0xF, 0, u);
    // These four calls take the same arguments as their namesakes on IDevice, so a device can hand
    // a request on without converting anything.
    hal.IoCtlAsync(request);
    hal.AbortAsync(request);
    hal.WaitAsyncMultiple(requests, &a);
    hal.WaitAsync(request);
    // modulator section
    hal.SerialIfReset();
    hal.SerialRegWrite(1, 2);
    hal.SerialRegWriteN(0, 4, buf);
    hal.SetModReg48(1);
    hal.SetModR40F8(1);
    hal.SetRfR48B0(1);
    hal.SetRfR48B2(1);
    hal.SetRfR48B5();
    hal.GetRfR48B5(f);
    hal.SetModR16B17(true);
    hal.ModIndirectWrite(1);
    hal.SetRfR60Hi(1, 2);
    hal.WriteModR80Table(0, &a, 1);
    hal.SetModR40B9(1);
    hal.SetModR40Sel(2);
    // The array length and the count passed in the next line belong together.
    ModPair pairs[2];
    hal.WriteModR72Pairs(pairs, 2);
    hal.SetModType(3);
    hal.SetModR40B26B27(true, false);
    hal.SetModR88R92(1, 2);
    hal.SetRfR108R112(true, 1, 2, 3, 4);
    hal.SetModR36B31(1);
    hal.SetModR44F4F12(0, 255);
    hal.SetModReg52(1);
    hal.SetModR40F16(1);
    hal.SetRfR60F12(1);
    hal.SetModR44Low(1);
    hal.SetModR84F0(1);
    hal.GetRfR64B4(f);
    hal.SetRfR64B4(f);
    hal.GetRfR64B1(a);
    hal.SetRfR64B1(2400);
    hal.GetRfR64F2(a);
    hal.SetRfR64F2(a);
    hal.GetRfR56B17(f);
    hal.GetRfR56B17b(f);
    hal.GetRfR60F28(a);
    hal.GetRfR60B28(a);
    hal.GetRfR60B28b(a);
    hal.SetRfR56Low(1, 2);
    hal.SetRfR56All(1, 2, 3);
    hal.SetRfR56Fields3(1, 2, 3);
    hal.GetModR92(a);
    hal.SetRfR60F12b(1);
    hal.SetModR40B25(true);
    hal.SetModR104R116(0, 1, 2, 3);
    hal.SetModR40F28(1);
    hal.SetModR84F26(true, 1);
    hal.GetRfR60Low(a, b, c);
    hal.SetRfR60Low(a, b, c);
    hal.SetModR40B24(true);
    hal.SetFn3145Values(1, 2, 3, 4, 5, 6);
    hal.SetModR96F4(1);
    hal.SetModR96B0(true);
    hal.ResetModR100(1);
    hal.GetModR100Flags(a, b);
    hal.GetModReg120(a);
    (void)port;
}

// The receive and transmit sides are checked in matching sets of four: read, read field, write and
// write field. A signature changed on only one side therefore shows up here.
[[maybe_unused]] void UseHalInt(IKvHalInt& hal)
{
    uint32_t u = 0;
    // Eight bytes, the length given to both loopback reads.
    char buf[8];
    hal.WriteRegisterField(4, 1, 0, 0);
    hal.ReadRxRegister(4, u);
    hal.ReadRxRegisterField(4, 1, 0, u);
    hal.WriteRxRegister(4, u);
    hal.WriteRxRegisterField(4, 1, 0, u);
    hal.ReadTxRegister(4, u);
    hal.ReadTxRegisterField(4, 1, 0, u);
    hal.WriteTxRegister(4, u);
    hal.WriteTxRegisterField(4, 1, 0, u);
    hal.SetRxLoopback(1);
    hal.SetTxLoopback(1);
    hal.ReadLoopbackData(buf, 8);
    hal.ReadRxLoopbackData(buf, 8);
}

// The DMA parameters, port status and port list are supplied from outside, so only plain numbers
// and buffers are made here.
[[maybe_unused]] void UseKvaHal(IKvaHal& kva, const FrameBufDmaPars& dma, KvaPortStatus& status,
                                std::vector<KvaPortListEntry>& audio)
{
    int a = 0, b = 0, c = 0, d = 0, size = 0;
    int64_t x = 0, y = 0, z = 0, w = 0;
    uint8_t data[64];
    // The size is repeated as the length argument of Fn3139Read, so the two have to change
    // together.
    uint8_t anc[4096];
    kva.ClearReg1280();
    kva.GetFn3125Version(a, b, c, d);
    // The same array is passed as both input and output, with its size of 64. That is enough to
    // check the types, but it says nothing about whether a real call may overlap them.
    kva.DriverCommand(data, 64, data, a, 1);
    kva.DetectVidStd(0, a, b, c, d);
    kva.GetDmaStatus(a);
    kva.GetPortList(0, audio);
    kva.GetPortStatus(0, status);
    kva.WaitFrameInterrupt(0, x, 100, y, z, w, a);
    kva.GetLastFrame(0, x, 100);
    kva.GetGenReg0Low(a);
    kva.SetFrameMode(1);
    kva.FrameCmd24(1, 2, true, false, 3, 4, 5, true);
    kva.FrameCmd4();
    kva.GetFrameValue5(x);
    kva.FrameQuery21(1, 2, x, y);
    kva.FrameCmd20(1, 2);
    kva.DmaReadFrame(data, size, dma);
    kva.DmaWriteFrame(data, size, dma);
    kva.GetFrameVidStd(a, b);
    kva.GetTransferSize(dma, size);
    kva.ClearRxReg4Bit0();
    kva.Fn3139Read(0, anc, 4096, a);
}

// Two kinds of check meet here. The static assertions fail the build, while the EXPECT lines need
// the test to run because they look at values that default construction puts in the records.
TEST(DeviceInterfacesTest, RecordsKeepTheirLayouts)
{
    // sizeof counts padding as well, so an added or widened field is usually noticed. Two fields
    // of equal size that trade places are not, since the total stays at 32.
    static_assert(sizeof(IoConfigItem) == 32);
    static_assert(sizeof(MacAddress) == 12);
    static_assert(sizeof(KvDetVidStdEx) == 24);
    // Both names must mean one type, not two alike, so a pointer or reference to one is accepted
    // wherever the other is expected.
    static_assert(std::is_same_v<KvDetVidStd, KvDetVidStdEx>);
    static_assert(kMaxDriverInstances == 50);
    // is_base_of_v needs the derived type to be complete, so the interface headers must be
    // included. It is also true for a private base, so it proves ancestry but not that a pointer
    // converts.
    static_assert(std::is_base_of_v<IInterface, IKvHal> && std::is_base_of_v<IInterface, IKvHalInt>);
    static_assert(std::is_base_of_v<IInterface, IDevice> && std::is_base_of_v<IInterface, IKvaHal>);
    // A const object without an initialiser compiles only if the type sets its own defaults, so
    // this declaration is a check in itself. The expectations below then pin -1 as the value of a
    // field nobody has set.
    const IoConfigItem unset;
    EXPECT_EQ(unset.m_Port, -1);
    EXPECT_EQ(unset.m_Param2, -1);
    // The same rule applies to the port descriptor: a fresh one must already hold -1 in m_DirIndex
    // and not an arbitrary number.
    const KvPortDesc port;
    EXPECT_EQ(port.m_DirIndex, -1);
}

} // namespace
