/*
 * Connects caption decoding to the packet dispatch and supplies the log texts of the decode
 * faults. Both caption kinds get one handler, which tells the two packet forms apart by SDID.
 */
#include "decode/AncDecoders.h"

#include "decode/AncDecodeFaults.h"
#include "decode/AncDispatch.h"
#include "decode/CaptionExtraction.h"

void RegisterAncDecoders()
{
    RegisterAncHandler(AncHandlerKind::Cea608, &ExtractCaptions);
    RegisterAncHandler(AncHandlerKind::Cea708, &ExtractCaptions);
}

const char* AncDecodeFaultName(AncDecodeFault f)
{
    switch (f)
    {
    case AncDecodeFault::CaptionSdShort: return "caption packet shorter than three words";
    case AncDecodeFault::CdpIdentifier: return "caption distribution packet without its identifier";
    case AncDecodeFault::CdpLength: return "caption distribution packet length past its data";
    case AncDecodeFault::CdpCcCount: return "caption data count past its data";
    case AncDecodeFault::CdpSection: return "caption distribution packet section cut or unknown";
    case AncDecodeFault::CdpChecksum: return "caption distribution packet checksum";
    // Count only sizes the counter array, so it gets "?" like a value outside the enum.
    case AncDecodeFault::Count: break;
    }
    return "?";
}
