// The simulated card's identity as one PCIe function of a card: the card identifier in the register
// page, and the sizing of the raw VPD area.

#include <cstring>

#include "hw/SimKvaFixture.h"

void SimKvaWriteCardId(const SimKvaFixture& fixture, uint8_t* page)
{
    if (fixture.m_CardId == 0 || page == nullptr)
        return;
    const bool late = fixture.m_CardIdSelector == 0xCE58E5u || fixture.m_CardIdSelector == 0xCE58F0u;
    const auto id = static_cast<uint64_t>(fixture.m_CardId);
    const auto high = static_cast<uint32_t>(id >> 32);
    const auto low = static_cast<uint32_t>(id);
    std::memcpy(page + 256, &fixture.m_CardIdSelector, 4);
    std::memcpy(page + (late ? 268 : 260), &high, 4);
    std::memcpy(page + (late ? 272 : 264), &low, 4);
}

size_t SimKvaVpdRawSize(const SimKvaFixture& fixture)
{
    int64_t size = fixture.m_VpdRawSize;
    if (auto it = fixture.m_ExtraProperties.find("VPD_SIZE"); it != fixture.m_ExtraProperties.end())
        size = it->second;
    // A fixture cannot make the card hold more than a large EEPROM.
    if (size < 0)
        size = 0;
    if (size > (1 << 20))
        size = 1 << 20;
    return static_cast<size_t>(size);
}
