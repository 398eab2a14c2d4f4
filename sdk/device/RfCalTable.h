#pragma once
// RF level calibration of one port: corrections over level and RF frequency, plus a temperature
// coefficient, read once from the device's vital product data and then queried. A plain value.

#include <cstdint>
#include <vector>

#include "kvapi/KvapiResult.h"

// A VPD read by keyword. With a null buffer it gives the item's length; otherwise it writes at most
// length bytes and sets length to what it wrote. After a failure buffer and length are unchanged.
class IVpdReader
{
public:
    virtual ~IVpdReader() = default;
    virtual KVAPI_RESULT VpdRead(const char* keyword, uint8_t* buffer, int& length) = 0;
};

class RfCalTable
{
public:
    struct Row
    {
        int16_t Level = 0;           // 0.1 dB
        std::vector<int8_t> Values;  // 0.1 dB, one per frequency point
    };

    // Header of the stored item; rows of 2 + points bytes follow it.
    static constexpr int HEADER_SIZE = 15;

    RfCalTable();

    // port is 1-based. After any failure the table is empty, as Clear leaves it.
    KVAPI_RESULT LoadFromVpd(IVpdReader& reader, int port);
    // Parses an item's bytes as LoadFromVpd does once it has read them.
    KVAPI_RESULT LoadFromItem(const uint8_t* item, int length);

    // level in 0.1 dB, frequency in MHz, temperature in degrees.
    int CorrectLevel(int level, unsigned frequency, int temperature) const;

    void Clear();
    void SetNumRows(uint8_t n);
    uint8_t GetNumRows() const { return m_NumRows; }
    void SetNumPoints(uint16_t n);
    uint16_t GetNumPoints() const { return m_NumPoints; }
    int8_t GetValue(int row, int point) const;
    void SetValue(int row, int point, int8_t value);
    int16_t GetRowLevel(int row) const;
    void SetRowLevel(int row, int16_t level);
    uint16_t GetStartFreq() const { return m_StartFreq; }
    void SetStartFreq(uint16_t mhz) { m_StartFreq = mhz; }
    uint8_t GetFreqStep() const { return m_FreqStep; }
    void SetFreqStep(uint8_t mhz) { m_FreqStep = mhz; }
    uint8_t GetRefTemp() const { return m_RefTemp; }
    void SetRefTemp(uint8_t degrees) { m_RefTemp = degrees; }
    float GetTempCoef() const { return m_TempCoef; }
    void SetTempCoef(float dbPerDegree) { m_TempCoef = dbPerDegree; }
    const char* GetItemName() const { return m_ItemName; }

private:
    // The correction of one row at the frequency, between points m and l.
    double RowValue(const Row& row, int m, int l, unsigned frequency) const;

    uint8_t m_RefTemp = 0;
    float m_TempCoef = 0.0f;
    uint16_t m_StartFreq = 0;
    uint8_t m_FreqStep = 0;
    uint16_t m_HeaderWord1 = 0;  // kept as read; nothing uses them
    uint16_t m_HeaderWord2 = 0;
    uint8_t m_NumRows = 0;
    uint16_t m_NumPoints = 0;
    char m_ItemName[8] = "RFCAL";
    std::vector<Row> m_Rows;
};
