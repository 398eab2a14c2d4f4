// Fuzz target of the modulation parameter checks: parameter sets with their records, counts, list
// sizes and values all taken from the input, run through every check, IsEqual and the copy. A kit
// double answers with codes and per-PLP values that also come from the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "mod/Atsc3ModPars.h"
#include "mod/DvbS2Modcod.h"
#include "mod/ModKit.h"
#include "mod/ModParSet.h"

namespace {

// Hands out the fuzz input one byte at a time and yields zeros once it is used up, so a short
// input still builds a complete parameter set. Builders and kit double draw from the same object,
// so adding, removing or reordering one draw shifts the meaning of all bytes after it. The bytes
// are not copied and must outlive the reader.
class Input
{
public:
    Input(const uint8_t* p, size_t n) : m_P(p), m_N(n) {}
    uint8_t U8() { return m_I < m_N ? m_P[m_I++] : 0; }
    // Builds the value from four bytes, lowest first: 01 02 00 00 gives 513. The shifts are done
    // unsigned, so a top byte of 80 or more never shifts into a sign bit.
    int32_t Raw()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(U8()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    // Mostly small values around the ranges the checks test, sometimes anything.
    int32_t Val()
    {
        const uint8_t mode = U8();
        // One mode byte in eight takes this path. It is also the path after the end of the input,
        // where mode 0 and four zero bytes give 0.
        if (mode < 32)
            return Raw();
        // An even mode gives -16 to 239; an odd one adds a second byte times 256, for at most
        // 65519.
        return static_cast<int32_t>(U8()) - 16 + (mode & 1 ? (static_cast<int32_t>(U8()) << 8) : 0);
    }
    bool Flag() { return U8() & 1; }
    // Inclusive of max, so Size(4) gives 0 to 4. A single byte is drawn, so a max above 255 could
    // not be reached.
    size_t Size(size_t max) { return U8() % (max + 1); }

private:
    const uint8_t* m_P;
    size_t m_N;
    size_t m_I = 0;
};

// Keeps a reference to the Input that also feeds the builders, so each answer uses up bytes in the
// order in which the checks call the kit. The Input must outlive it.
class FuzzKit : public IModKitValidators
{
public:
    explicit FuzzKit(Input& in) : m_In(in) {}
    int ValidateDvbT2(const KvDvbT2Pars&, DvbT2KitMode, KvDvbT2ParamInfo& info, DvbT2KitResult& result) override
    {
        info.m_SamplesPerFrame = m_In.Val();
        result.m_InputTimingRequired = m_In.Flag();
        // The per-PLP values are filled whatever code is returned below, so a failure code can
        // come with filled-in results.
        for (auto& comp : result.m_Plps)
            for (auto& plp : comp)
                plp = {m_In.Val(), m_In.Val()};
        return Code(-24, 2);
    }
    int GetDvbT2Info2(const KvDvbT2Pars&, KvDvbT2ParamInfo&, KvDvbT2ParamInfo&) override { return Code(-2, 1); }
    int ValidateAtsc3(const Atsc3ModPars&, Atsc3KitReport& report) override
    {
        const size_t row = m_In.U8();
        // The row comes from a full byte and may lie past the table, hence the bound test before
        // indexing.
        report.m_Field = row < Atsc3MemberNames.size() ? Atsc3MemberNames[row].m_KitField : "unknown";
        for (int& i : report.m_Index)
            i = m_In.Val();
        return Code(-3, 1);
    }
    int ValidateDvbC2(const KvDvbC2Pars&) override { return Code(-16, 1); }

private:
    // Both ends are included: Code(-24, 2) has 27 outcomes, so byte 26 gives 2 and byte 27 wraps
    // to -24.
    int Code(int lo, int hi) { return lo + static_cast<int>(m_In.U8() % static_cast<unsigned>(hi - lo + 1)); }
    Input& m_In;
};

// Modulation types to pick from directly, since a free draw would seldom hit them. The last two
// exceed 65519, so Val could reach them only through Raw.
const int32_t kTypes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32, 33, 34, 35, 36, 37, 48, 49,
                          50, 51, 52, 53, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 78126315,
                          78126316};

void FillPlpInput(Input& in, PlpInputPars& p)
{
    p.m_Id = in.Val();
    p.m_DataType = in.Val();
    p.m_BigTsSplit = in.Flag();
    // The count is drawn independently of the array, so it can be negative or larger than
    // MAX_PIDS; only the index written below is kept in range.
    p.m_Split.m_NumPids = in.Val();
    // Since C++17 the right side of an assignment is evaluated first, so the PID value is drawn
    // before its index. The same holds for the other indexed assignments here.
    p.m_Split.m_Pids[in.U8() % KvBigTsSplitPars::MAX_PIDS] = in.Val();
}

void FillComponent(Input& in, KvDvbT2ComponentPars& c)
{
    c.m_NumPlps = in.Val();
    c.m_NumRfFrequencies = in.Val();
    c.m_RfFrequencies[in.U8() % KV_DVBT2_MAX_RF] = in.Val();
    c.m_NetworkId = in.Val();
    c.m_Fef.m_Enable = in.Flag();
    c.m_PaprPars.m_AceEnable = in.Flag();
    // Dividing by 7.0 turns the integer draw into fractional values as well, such as 10 into about
    // 1.43.
    c.m_PaprPars.m_AceVClip = in.Val() / 7.0;
    // Up to four PLPs are filled at drawn positions. A position may come up twice, in which case
    // the later values win, and m_NumPlps need not cover any of them.
    for (int k = in.Size(4); k > 0; k--) {
        const int i = in.U8() % KV_DVBT2_MAX_PLPS;
        KvDvbT2Plp& plp = c.m_Plps[i];
        plp.m_Issy = static_cast<uint16_t>(in.Val());
        plp.m_TsRate = in.Val();
        plp.m_PayloadType = in.Val();
        plp.m_NumOtherPlpsInBand = in.Val();
        plp.m_OtherPlpIds[in.U8() % KV_DVBT2_MAX_PLPS] = in.Val();
        FillPlpInput(in, c.m_PlpInputs[i]);
    }
}

std::unique_ptr<KvDvbT2Pars> MakeT2(Input& in)
{
    auto t2 = std::make_unique<KvDvbT2Pars>();
    // The parameter set is itself passed as a component, so its own fields are filled first;
    // m_Components[0] is filled only if the flag further down is set.
    FillComponent(in, *t2);
    t2->m_NumComponents = in.Val();
    t2->m_OwnLevel = in.Flag();
    t2->m_LevelMode = in.Val();
    t2->m_T2Mi.m_Disabled = in.Flag();
    if (in.Flag())
        FillComponent(in, t2->m_Components[0]);
    return t2;
}

std::unique_ptr<Atsc3ModPars> MakeAtsc3(Input& in)
{
    auto p = std::make_unique<Atsc3ModPars>();
    int32_t* scalars[] = {&p->m_Bandwidth, &p->m_MinorVersion, &p->m_L1BasicFecMode, &p->m_NumRf, &p->m_FrameLengthMode,
                          &p->m_FrameLength, &p->m_NumPlpInputs, &p->m_LevelMode, &p->m_BondedBsId[6]};
    // Overwrites at most four of the nine listed fields, possibly the same one twice; the others
    // keep their initial values.
    for (int k = in.Size(4); k > 0; k--)
        *scalars[in.U8() % std::size(scalars)] = in.Val();
    p->m_OwnLevel = in.Flag();
    p->m_Subframes.resize(in.Size(4));
    for (Atsc3Subframe& sf : p->m_Subframes) {
        sf.m_Miso = in.Val();
        sf.m_MisoNumTx = in.Val();
        sf.m_MisoTxIndex = in.Val();
        sf.m_Plps.resize(in.Size(70));
        for (Atsc3Plp& plp : sf.m_Plps) {
            // A clear flag costs one byte and leaves the PLP at its initial values, so long lists
            // stay cheap in input.
            if (!in.Flag())
                continue;
            plp.m_Id = in.Val();
            plp.m_Layer = in.Val();
            plp.m_PlpType = in.Val();
            plp.m_TiMode = in.Val();
            plp.m_NumChannelBonded = in.Val();
            plp.m_BondedRfId[in.U8() % 8] = in.Val();
            plp.m_CoreLayerPlpId = in.Val();
        }
    }
    FillPlpInput(in, p->m_PlpInputs[in.U8() % KV_ATSC3_MAX_PLP_INPUTS]);
    return p;
}

std::unique_ptr<KvDvbC2Pars> MakeC2(Input& in)
{
    auto p = std::make_unique<KvDvbC2Pars>();
    p->m_C2Bandwidth = in.Val();
    p->m_C2GuardInterval = in.Val();
    p->m_ExtStart = in.Val();
    p->m_ExtWidth = in.Val();
    p->m_NumDSlices = in.Val();
    // The list length is drawn apart from m_NumDSlices, so count and list can disagree; the PLP
    // and notch lists are treated the same way.
    p->m_DSlices.resize(in.Size(4));
    for (KvDvbC2DSlicePars& s : p->m_DSlices) {
        s.m_NumPlps = in.Val();
        s.m_Plps.resize(in.Size(4));
        for (KvDvbC2PlpPars& plp : s.m_Plps) {
            plp.m_Issy = in.Val();
            plp.m_Npd = in.Val();
            plp.m_PayloadType = in.Val();
            plp.m_TsRate = in.Val();
            plp.m_TsRateFromInput = in.Flag();
        }
    }
    p->m_NumNotches = in.Val();
    p->m_Notches.resize(in.Size(3));
    p->m_NumPlpInputs = in.Val();
    FillPlpInput(in, p->m_PlpInputs[0]);
    return p;
}

void AddRecord(Input& in, ModParSet& s)
{
    // Values 8 and 9 add no record. The kind is drawn without regard to m_ModulationType, so type
    // and record may not match. An exhausted input picks case 0 with all zeros.
    switch (in.U8() % 10) {
    case 0: {
        // Braced initialisers are evaluated left to right, so the fields take their bytes in a
        // fixed order.
        ModIqPars r{in.Val(), in.Val(), in.Val(), in.Val(), in.Val()};
        s.SetStdPars(r);
        break;
    }
    case 1: {
        ModCmmbPars r{in.Val(), in.Val(), in.Val(), in.Val(), in.Val()};
        s.SetStdPars(r);
        break;
    }
    case 2: {
        ModIsdbsPars r;
        r.m_SlotTable = in.U8();
        r.m_Modes[0] = {in.Val(), in.Val()};
        r.m_TsIds[in.U8() % 8] = in.Val();
        s.SetStdPars(r);
        break;
    }
    case 3:
        s.SetStdPars(ModIsdbs3Pars{in.Val()});
        break;
    case 4: {
        ModType37Pars r;
        r.m_Enable = in.Flag();
        r.m_StreamListEnable = in.Flag();
        r.m_OutputType = in.Val();
        r.m_RollOff = in.Val();
        r.m_NumStreams = in.Val();
        r.m_Streams.resize(in.Size(5));
        s.SetStdPars(r);
        break;
    }
    case 5:
        s.SetStdPars(*MakeT2(in));
        break;
    case 6:
        s.SetStdPars(*MakeAtsc3(in));
        break;
    case 7:
        s.SetStdPars(*MakeC2(in));
        break;
    default:
        break;  // no record
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    FuzzKit kit(in);
    const bool withKit = in.Flag();
    // Registers a pointer to a local object, or null to run the checks without a kit.
    RegisterModKitValidators(withKit ? &kit : nullptr);

    ModParSet s;
    s.m_ModulationType = in.Flag() ? kTypes[in.U8() % std::size(kTypes)] : in.Val();
    s.m_Extra0 = in.Val();
    s.m_Extra1 = in.Val();
    s.m_Extra2 = in.Val();
    s.m_SfnMode = in.Val();
    s.m_SfnTimeOffset = in.Val();
    s.m_SfnAllowedTimeDiff = in.Val();
    s.m_CmEnable[0] = in.Flag();
    s.m_Cid.m_Enable = in.Flag();
    // Up to four entries with freely drawn keys, negative ones included; a repeated key overwrites
    // the earlier value.
    for (int k = in.Size(4); k > 0; k--)
        s.m_Cid.m_Fields[in.Val()] = in.Val();
    AddRecord(in, s);

    (void)s.CheckValidity();
    (void)CheckMultiChannel(s, in.Val());
    (void)(s.IsDvbS2X() || s.IsDvbS2Psk() || s.IsDvbS2Apsk() || s.IsJ83Qam() || s.IsIqNotFormat2() || s.IsOfdmFamily());
    (void)GetDvbS2ModcodIndex(s.m_ModulationType, s.m_Extra0, s.m_Extra1 & 0xC);

    const ModParSet copy = s;
    if (const KvDvbT2Pars* t2 = s.GetStdPars<KvDvbT2Pars>()) {
        const KvDvbT2Pars* other = copy.GetStdPars<KvDvbT2Pars>();
        (void)t2->IsEqual(*other, in.Flag());
        // The calls below work on a duplicate, so the record in s stays as it was and can serve as
        // the other side of the last IsEqual.
        auto mutated = std::make_unique<KvDvbT2Pars>(*t2);
        KvDvbT2ParamInfo a, b;
        (void)mutated->ComputePlpBlocks();
        (void)mutated->GetKitInfo(a);
        (void)mutated->GetKitInfo2(a, b);
        (void)mutated->IsEqual(*t2, false);
    }
    if (const Atsc3ModPars* a3 = s.GetStdPars<Atsc3ModPars>()) {
        std::string member;
        int sf, plp, third;
        (void)CheckAtsc3Pars(*a3, member, sf, plp, third);
    }
    (void)copy.CheckValidity();
    // The registration must be cleared before returning, because kit and in are destroyed here and
    // the pointer would dangle into the next run.
    RegisterModKitValidators(nullptr);
    return 0;
}
