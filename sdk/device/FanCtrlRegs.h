#pragma once
// The fan-speed measurement block of PCIe cards, read through a HAL's general register access. The
// block counts fan pulses n against a pulse reference d; a scale factor f turns n / d into
// revolutions per minute. Two layouts differ only in the width of f (16 or 24 bits).

#include <cstdint>

#include <kvapi/KvapiResult.h>

class IKvHal;

class FanCtrlRegs {
public:
    // base: the block's byte address in the general register space. The HAL is not owned.
    FanCtrlRegs(uint32_t base, IKvHal* hal) : m_Base(base), m_pHal(hal) {}

    // Speed in rpm, rounded down to a multiple of 20. A failed read is returned and speed keeps its
    // value; a pulse reference of 0 (no measurement) answers KVAPI_E_DEVICE.
    KVAPI_RESULT GetFanSpeed(int& speed) const { return Read(0xFFFF, speed); }
    KVAPI_RESULT GetFanSpeedRef24(int& speed) const { return Read(0xFFFFFF, speed); }

    // The speed n / d x f gives, truncated, held within the int range and rounded down to a
    // multiple of 20. d must not be 0.
    static int Speed(uint32_t n, uint32_t d, uint32_t f);

private:
    KVAPI_RESULT Read(uint32_t scaleMask, int& speed) const;

    uint32_t m_Base;
    IKvHal* m_pHal;
};
