/*
 * Stores a frame as its differences from a shared base and packs regions of it for transfers.
 * Layer compares a raster with the base line by line and keeps copies of the lines that differ;
 * Row then finds each line in the frame or in the base. SdiPackFrame copies the base's packed form
 * of a region, which the base caches per plan, and packs the frame's own lines over it. Frames
 * without a base hold the whole raster and are packed directly. The words of a base are shared by
 * its layers; its cache is guarded by a mutex.
 */
#include <algorithm>
#include <cstring>

#include "signal/FrameSource.h"
#include "signal/SdiFramePacker.h"

namespace {

// Packed forms a base keeps: a quad row set asks for a handful of regions per link.
constexpr size_t kPackedForms = 24;

// Index of the first active word in a line: with 4 EAV, 280 HANC and 4 SAV words it is 288.
int ActiveAt(const KvVidStdInfo& info)
{
    return info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
}

// Plans with equal keys share one cached result. A new plan field that changes the packed bytes
// must be added here, or a form made for another plan is handed out.
std::vector<int64_t> PlanKey(const SdiTransferPlan& p)
{
    return {p.m_Kind,        p.m_FirstLine, p.m_SourceLines, p.m_Lines,         p.m_Step,  p.m_Bits,
            p.m_MsbFirst,    p.m_EightBit,  p.m_Luma,        p.m_SwapPairs,     p.m_TimingRefs,
            p.m_AncLines,    p.m_WordsPerLine, p.m_Stride,   p.m_Size};
}

// The pointers lead into the frame and its base, so the frame must outlive the table. A negative
// line count is taken as 0 and not turned into a huge size.
std::vector<const uint16_t*> Rows(const SdiFrame& frame)
{
    std::vector<const uint16_t*> rows(static_cast<size_t>(std::max(frame.m_Info.m_NumLines, 0)));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = frame.Row(static_cast<int>(r));
    return rows;
}

}  // namespace

// `row` counts from 0. In a layer with 1728 words per line whose own lines are rows 5 and 9,
// m_RowAt is 0 for row 5, 1728 for row 9 and -1 for the rest, which are read from the base at
// their usual place.
const uint16_t* SdiFrame::Row(int row) const
{
    const int64_t perLine = m_Info.m_NumSymsPerLine;
    if (m_Base == nullptr)
        return m_Words.data() + row * perLine;
    const int64_t at = m_RowAt[static_cast<size_t>(row)];
    return at < 0 ? m_Base->m_Words.data() + row * perLine : m_Words.data() + at;
}

// `out` needs room for the whole raster, also for a layer that stores few lines itself.
void SdiFrame::CopyWords(uint16_t* out) const
{
    const size_t perLine = static_cast<size_t>(m_Info.m_NumSymsPerLine);
    if (m_Base == nullptr) {
        std::memcpy(out, m_Words.data(), m_Words.size() * sizeof(uint16_t));
        return;
    }
    for (int r = 0; r < m_Info.m_NumLines; ++r)
        std::memcpy(out + static_cast<size_t>(r) * perLine, Row(r), perLine * sizeof(uint16_t));
}

std::vector<uint16_t> SdiFrame::Words() const
{
    if (m_Base == nullptr)
        return m_Words;
    std::vector<uint16_t> words(static_cast<size_t>(m_Info.m_NumSymsPerFrame));
    CopyWords(words.data());
    return words;
}

// `words` is a whole raster laid out like the base's. The frame keeps the base alive through its
// pointer. m_Number and m_PayloadId are not set here.
std::shared_ptr<SdiFrame> SdiFrame::Layer(const std::shared_ptr<const SdiFrameBase>& base, const KvVidStdInfo& info,
                                          const uint16_t* words, std::vector<uint16_t> storage,
                                          const std::vector<uint8_t>* asTemplate)
{
    // The flags are used only if both sides have one per line; otherwise every active part is
    // compared.
    const bool known = asTemplate != nullptr && asTemplate->size() == static_cast<size_t>(info.m_NumLines) &&
                       base->m_ActiveAsTemplate.size() == asTemplate->size();
    auto frame = std::make_shared<SdiFrame>();
    frame->m_Info = info;
    frame->m_Base = base;
    const size_t lines = static_cast<size_t>(info.m_NumLines);
    const size_t perLine = static_cast<size_t>(info.m_NumSymsPerLine);
    const size_t activeAt = static_cast<size_t>(ActiveAt(info));
    frame->m_RowAt.assign(lines, -1);
    frame->m_RowDiffers.assign(lines, 0);
    size_t own = 0;
    for (size_t r = 0; r < lines; ++r) {
        const uint16_t* mine = words + r * perLine;
        const uint16_t* theirs = base->m_Words.data() + r * perLine;
        uint8_t differs = 0;
        if (std::memcmp(mine, theirs, activeAt * sizeof(uint16_t)) != 0)
            differs |= kHancDiffers;
        // Two lines flagged as carrying the template's active part are taken as equal without
        // comparing. A flag set wrongly would hide a real difference, and the base's picture would
        // be sent.
        const bool bothAsTemplate = known && (*asTemplate)[r] != 0 && base->m_ActiveAsTemplate[r] != 0;
        if (!bothAsTemplate &&
            std::memcmp(mine + activeAt, theirs + activeAt, (perLine - activeAt) * sizeof(uint16_t)) != 0)
            differs |= kActiveDiffers;
        frame->m_RowDiffers[r] = differs;
        // A line counts once even if both its parts differ, because it is stored whole; Row can
        // then return one unbroken pointer.
        own += differs != 0 ? 1 : 0;
    }
    // Storage handed back by a frame no one holds any more is reused: a fresh allocation of a whole
    // raster costs more in page faults than making the frame.
    frame->m_Words = std::move(storage);
    frame->m_Words.resize(own * perLine);
    int64_t at = 0;
    // A second pass, so that m_Words gets its final size once, after the own lines are counted.
    for (size_t r = 0; r < lines; ++r) {
        if (frame->m_RowDiffers[r] == 0)
            continue;
        std::memcpy(frame->m_Words.data() + at, words + r * perLine, perLine * sizeof(uint16_t));
        frame->m_RowAt[r] = at;
        at += static_cast<int64_t>(perLine);
    }
    return frame;
}

SdiFrameBase::SdiFrameBase(const KvVidStdInfo& info, const uint16_t* words, std::vector<uint8_t> asTemplate)
    : m_Info(info), m_Words(words, words + info.m_NumSymsPerFrame), m_ActiveAsTemplate(std::move(asTemplate))
{
}

// The result is shared and read-only, and stays valid for its holder after it drops out of the
// cache.
std::shared_ptr<const std::vector<uint8_t>> SdiFrameBase::Packed(const SdiTransferPlan& plan) const
{
    const std::vector<int64_t> key = PlanKey(plan);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Packed.begin(); it != m_Packed.end(); ++it) {
            if (it->first == key) {
                // The form just used moves to the front, so the one dropped at the limit is the
                // one unused for longest.
                m_Packed.splice(m_Packed.begin(), m_Packed, it);
                return m_Packed.front().second;
            }
        }
    }
    // Made outside the lock: two transfers asking at once both pack, and one of the results is kept.
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(plan.m_Size));
    SdiPackRegion(m_Info, plan, m_Words.data(), bytes->data(), bytes->size());
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Packed.emplace_front(key, bytes);
    if (m_Packed.size() > kPackedForms)
        m_Packed.pop_back();
    return bytes;
}

// Returns the bytes written; with less room than the plan's size, the start of the region is
// packed.
size_t SdiPackFrame(const SdiFrame& frame, const SdiTransferPlan& plan, uint8_t* dst, size_t room)
{
    room = std::min(room, static_cast<size_t>(std::max<int64_t>(plan.m_Size, 0)));
    if (frame.m_Base == nullptr)
        return SdiPackRegion(frame.m_Info, plan, frame.m_Words.data(), dst, room);
    const KvVidStdInfo& info = frame.m_Info;
    // A line that differs only in a part the plan does not send can come from the base.
    uint8_t parts = plan.m_Kind == 1 ? SdiFrame::kHancDiffers
                    : plan.m_Kind == 2 ? SdiFrame::kActiveDiffers
                                       : SdiFrame::kHancDiffers | SdiFrame::kActiveDiffers;
    if (plan.m_TimingRefs)
        parts |= SdiFrame::kHancDiffers;  // the timing references come from the line's EAV and SAV
    std::vector<int> own;
    for (int k = 0; k < plan.m_Lines; ++k) {
        const int row = plan.m_FirstLine - 1 + k * plan.m_Step;
        if ((frame.m_RowDiffers[static_cast<size_t>(row)] & parts) != 0)
            own.push_back(k);
    }
    // Own lines are packed over the base's form where each line starts on a byte of its own.
    int64_t lineBytes = plan.m_Stride;
    // Without a stride the lines follow each other bit by bit. 1440 words of 10 bits fill 1800
    // bytes exactly, but 7 words make 70 bits, and the next line would start inside a byte.
    if (lineBytes <= 0 && !plan.m_TimingRefs) {
        const int64_t bits = int64_t{plan.m_Bits} * plan.LineWords(info, 0);
        lineBytes = bits % 8 == 0 ? bits / 8 : -1;
    }
    // Lines that share a byte cannot be replaced one at a time, so the whole region is packed from
    // the row table.
    if (!own.empty() && lineBytes <= 0) {
        const std::vector<const uint16_t*> rows = Rows(frame);
        return SdiPackRows(info, plan, rows.data(), dst, room);
    }
    const std::shared_ptr<const std::vector<uint8_t>> base = frame.m_Base->Packed(plan);
    std::memcpy(dst, base->data(), std::min(room, base->size()));
    if (own.empty())
        return room;
    const std::vector<const uint16_t*> rows = Rows(frame);
    // The same plan narrowed to one line; the loop moves only m_FirstLine.
    SdiTransferPlan line = plan;
    line.m_SourceLines = 1;
    line.m_Lines = 1;
    line.m_Size = lineBytes;
    for (int k : own) {
        const size_t at = static_cast<size_t>(k) * static_cast<size_t>(lineBytes);
        // `own` is in ascending order, so once one line starts beyond the room the later ones do
        // too.
        if (at >= room)
            break;
        line.m_FirstLine = plan.m_FirstLine + k * plan.m_Step;
        // The full row table is passed because the line is still chosen by its number in the
        // raster. The limit cuts a last line that fits only in part.
        SdiPackRows(info, line, rows.data(), dst + at, std::min(room - at, static_cast<size_t>(lineBytes)));
    }
    return room;
}
