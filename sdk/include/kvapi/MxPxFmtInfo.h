#pragma once
// Description of a Matrix pixel format: its stored components (planes), chroma format, symbol size and
// packing. A plain copyable value.

#include <vector>

#include "MxPixelFormat.h"

class MxPxFmtInfo
{
public:
    MxPxFmtInfo() = default;
    explicit MxPxFmtInfo(int pixelFormat) { Set(pixelFormat); }
    explicit MxPxFmtInfo(MxPixelFormat pixelFormat) { Set(ToInt(pixelFormat)); }

    // Loads the description of a code. -1, 3 (no description) and codes outside 0..25 leave the
    // default, invalid description; returns IsValid().
    bool Set(int pixelFormat);

    bool IsValid() const { return m_PixelFormat != -1; }
    bool IsPixelFormat(int pixelFormat) const { return m_PixelFormat == pixelFormat; }
    bool IsPixelFormat(MxPixelFormat pixelFormat) const { return m_PixelFormat == ToInt(pixelFormat); }
    bool Is8Bit() const { return IsValid() && m_BitsPerSymbol == 8; }
    bool Is10Bit() const { return IsValid() && m_BitsPerSymbol == 10; }
    bool Is16Bit() const { return IsValid() && m_BitsPerSymbol == 16; }
    bool IsUyvy() const;
    bool IsYuyv() const;
    bool IsY() const;
    bool IsYuv422P() const;
    bool IsYuv422P2() const;
    bool IsYuv420P2() const;
    bool IsRgb() const;
    bool IsV210() const;

    // Same chroma format, code, symbols per pixel, components, group bits and bits per symbol.
    bool operator==(const MxPxFmtInfo& other) const;
    bool operator!=(const MxPxFmtInfo& other) const { return !(*this == other); }

    const std::vector<int>& GetComponents() const { return m_Components; }
    int GetNumComponents() const { return static_cast<int>(m_Components.size()); }
    int GetChromaFormat() const { return m_ChromaFormat; }
    int GetBitsPerSymbol() const { return m_BitsPerSymbol; }
    int GetSymbolsPerPixel() const { return m_SymbolsPerPixel; }
    int GetGroupPayloadBits() const { return m_GroupPayloadBits; } // 1 unless packed in groups
    int GetGroupBits() const { return m_GroupBits; }               // 1 unless packed in groups
    int GetPixelFormat() const { return m_PixelFormat; }

private:
    std::vector<int> m_Components; // planes in storage order
    int m_ChromaFormat = 0;
    int m_BitsPerSymbol = 0;
    int m_SymbolsPerPixel = 0;
    int m_GroupPayloadBits = 1;
    int m_GroupBits = 1;
    int m_PixelFormat = -1;
};
