/*
 * Names ancillary packets by a linear scan of a fixed table. AncTypeName builds on FindAncType and
 * turns a missing row into a printable name and a usable index, so callers that must tell "not
 * found" apart should use FindAncType. The table is constant, so lookups share no changing state.
 */
#include "decode/AncTypeTable.h"

// The position of a row is its type index, so a row inserted in the middle means renumbering those
// after it and raising kAncTypeRows. With too few rows the array would end in zeroed entries with
// a null name. The closing row lies outside the scan.
const std::array<AncTypeRow, kAncTypeRows + 1> AncTypeTable = {{
    {0, 0x08, 0x08, "MPEG Recoding Data"},
    {1, 0x08, 0x0C, "MPEG Recoding Data"},
    {2, 0x40, 0x01, "SDTI Transport"},
    {3, 0x40, 0x04, "LINK Encryption Message 1"},
    {4, 0x40, 0x05, "LINK Encryption Message 2"},
    {5, 0x40, 0x06, "LINK Encryption Metadata "},
    {6, 0x41, 0x01, "Payload Identification"},
    {7, 0x41, 0x05, "AFD and BAR Data"},
    {8, 0x41, 0x06, "Pan-Scan Data"},
    {9, 0x41, 0x07, "ANSI/SCTE 104 Messages"},
    {10, 0x41, 0x08, "SMPTE ST 2031 (Teletext)"},
    {11, 0x41, 0x09, "MPEG TS Packets"},
    {12, 0x41, 0x0C, "HDR/WCG Metadata"},
    {13, 0x43, 0x01, "Inter-Station Control Data"},
    {14, 0x43, 0x02, "Subtitling / OP-47"},
    {15, 0x43, 0x03, "ANC Multipacket"},
    {16, 0x43, 0x04, "Metadata for Error Monitoring"},
    {17, 0x43, 0x05, "Acquisition Metadata Sets"},
    {18, 0x44, 0x04, "KLV Metadata VANC"},
    {19, 0x44, 0x14, "KLV Metadata HANC"},
    {20, 0x44, 0x44, "UMID/Program Identification Label"},
    {21, 0x45, 0x01, "Compressed Audio Metadata"},
    {22, 0x45, 0x02, "Compressed Audio Metadata"},
    {23, 0x45, 0x03, "Compressed Audio Metadata"},
    {24, 0x45, 0x04, "Compressed Audio Metadata"},
    {25, 0x45, 0x05, "Compressed Audio Metadata"},
    {26, 0x45, 0x06, "Compressed Audio Metadata"},
    {27, 0x45, 0x07, "Compressed Audio Metadata"},
    {28, 0x45, 0x08, "Compressed Audio Metadata"},
    {29, 0x45, 0x09, "Compressed Audio Metadata"},
    {30, 0x46, 0x01, "Two Frame Marker in HANC"},
    {31, 0x50, 0x01, "WSS Data per RDD 8"},
    {32, 0x51, 0x01, "Film Codes in VANC Space"},
    {33, 0x5F, 0xDF, "ARIB STD-B37 (HD Caption)"},
    {34, 0x5F, 0xDE, "ARIB STD-B37 (SD Caption)"},
    {35, 0x5F, 0xDD, "ARIB STD-B37 (Analog Caption)"},
    {36, 0x5F, 0xDC, "ARIB STD-B37 (Mobile Caption)"},
    {37, 0x60, 0x60, "Ancillary Time Code"},
    {38, 0x61, 0x01, "EIA 708B Closed Caption "},
    {39, 0x61, 0x02, "EIA 608 Closed Caption "},
    {40, 0x62, 0x01, "Program Description"},
    {41, 0x62, 0x02, "Data Broadcast (DTV)"},
    {42, 0x62, 0x03, "VBI Data in VANC"},
    {43, 0x64, 0x64, "Timecode in HANC"},
    {44, 0x64, 0x7F, "VITC in HANC"},
    {45, 0x80, 0, "Packet marked for Deletion"},
    {46, 0x84, 0, "End packet deleted"},
    {47, 0x88, 0, "Start packet deleted"},
    {48, 0xA0, 0, "3G Audio Control Group 8"},
    {49, 0xA1, 0, "3G Audio Control Group 7"},
    {50, 0xA2, 0, "3G Audio Control Group 6"},
    {51, 0xA3, 0, "3G Audio Control Group 5"},
    {52, 0xE0, 0, "HDTV Audio Control Group 4"},
    {53, 0xE1, 0, "HDTV Audio Control Group 3"},
    {54, 0xE2, 0, "HDTV Audio Control Group 2"},
    {55, 0xE3, 0, "HDTV Audio Control Group 1"},
    {56, 0xE4, 0, "HDTV Audio Group 4"},
    {57, 0xE5, 0, "HDTV Audio Group 3"},
    {58, 0xE6, 0, "HDTV Audio Group 2"},
    {59, 0xE7, 0, "HDTV Audio Group 1"},
    {60, 0xEC, 0, "AES Audio Control Group 4"},
    {61, 0xED, 0, "AES Audio Control Group 3"},
    {62, 0xEE, 0, "AES Audio Control Group 2"},
    {63, 0xEF, 0, "AES Audio Control Group 1"},
    {64, 0xF0, 0, "Camera Position"},
    {65, 0xF4, 0, "Error Detection and Handling"},
    {66, 0xF5, 0, "Timecode"},
    {67, 0xF8, 0, "AES Extended Packet Group 4"},
    {68, 0xF9, 0, "AES Audio Data Group 4"},
    {69, 0xFA, 0, "AES Extended Packet Group 3"},
    {70, 0xFB, 0, "AES Audio Data Group 3"},
    {71, 0xFC, 0, "AES Extended Packet Group 2"},
    {72, 0xFD, 0, "AES Audio Data Group 2"},
    {73, 0xFE, 0, "AES Extended Packet Group 1"},
    {74, 0xFF, 0, "AES Audio Data Group 1"},
    {0, -1, -1, "END_COUNT"},
}};

// For example DID 0x61 with SDID 0x02 passes row 38, whose SDID is 0x01, and returns 39. DID 0xE1
// returns 53 whatever the SDID. The SDID is compared unmasked, so a caller must strip any bits
// above the low eight first.
int FindAncType(int did, int sdid)
{
    if (did < 0 || did > 0xFF)
        return -1;
    for (int i = 0; i < kAncTypeRows; ++i)
    {
        const AncTypeRow& r = AncTypeTable[static_cast<size_t>(i)];
        // A DID can own several rows, as 0x45 does with nine, so a differing SDID moves on to the
        // next row instead of ending the search.
        if (r.did != did)
            continue;
        // From 0x80 up the second word is not an SDID, so the 0 in those rows is a filler and is
        // not compared.
        if (did >= 0x80 || r.sdid == sdid)
            return i;
    }
    return -1;
}

// The returned text is a string literal and stays valid for the whole run; the caller must not
// free it.
const char* AncTypeName(int did, int sdid, int& typeIndex)
{
    const int row = FindAncType(did, sdid);
    // Index 0 is also the real type of row 0, "MPEG Recoding Data", so only the name "UNKNOWN"
    // shows that nothing matched.
    typeIndex = row < 0 ? 0 : row;
    return row < 0 ? "UNKNOWN" : AncTypeTable[static_cast<size_t>(row)].name;
}
