#include "runtime/codecs/ppmd_decompressor.hpp"

#include "common/bytes.hpp"
#include "runtime/codecs/ppmd_memory.hpp"
#include "runtime/codecs/ppmd_model.hpp"
#include "runtime/codecs/ppmd_range.hpp"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zr {
namespace {

// The largest model memory kept between streams.
constexpr std::uint32_t kKeptModelMiB = 16;

// `exact`: the stream must end at the end of the input, neither reading past
// it (cut short) nor leaving bytes unread (followed by something else). A
// piece of method 2 sits in a zero-filled field, so it cannot be held to that.
bool DecodeInto(ppmd::ModelMemory& memory, ppmd::Model& model, std::uint32_t& restarts,
                const std::uint8_t* input, std::uint32_t inputLength, ppmd::OutputWindow& out,
                bool exact) {
    restarts = 0;
    if (inputLength < 4) return false;
    const std::uint32_t word = load_le32(input);
    if ((word >> 12) != ppmd::kVariant) return false;
    const int order = static_cast<int>(word & 0x0F) + 1;
    const std::uint32_t mib = ((word >> 4) & 0xFF) + 1;
    // Order 1 would run a history chain that is not well-formed.
    if (order < ppmd::kMinOrder) return false;
    if (!memory.Open(mib)) return false;

    const std::uint32_t restartsBefore = model.Restarts();
    bool ok = true;
    try {
        ppmd::RangeDecoder rc;
        rc.Start(input + 4, input + inputLength);
        model.SetMaxOrder(order);
        model.ResetModel();
        model.DecodeSymbols(rc, out);
        if (exact && (rc.ReadPastEnd() || rc.BytesRead(input) != inputLength)) ok = false;
    } catch (const ppmd::ModelFault&) {
        ok = false;
    }
    restarts = model.Restarts() - restartsBefore;
    // A publication's files are decoded one after another with the same
    // model size (method 2 asks for 2 MiB): the memory stays for the next
    // stream, which then starts without an allocation. Only an unusually
    // large model is given back at once.
    if (mib > kKeptModelMiB) memory.Close();
    return ok;
}

// One model and one model memory for the whole module, used by one stream at
// a time.
ppmd::StreamDecoder& Decoder() {
    static ppmd::StreamDecoder instance;
    return instance;
}

// Decoders for streams decoded on several threads at once: the first is
// the module-wide one, the others are made when two or more threads decode
// at the same moment, and kept (with their model memory) for the next
// stream until ReleaseSpareDecoders. A thread takes a free one by its flag.
constexpr int kDecoderSlots = 24;
struct DecoderSlot {
    std::atomic<bool> busy{false};
    ppmd::StreamDecoder* decoder = nullptr;  // touched only by the thread that holds busy
};
DecoderSlot g_decoderSlots[kDecoderSlots];

// Holds one slot's decoder for the duration of one stream.
class DecoderLease {
public:
    DecoderLease() {
        for (int i = 0; i < kDecoderSlots; ++i) {
            bool expected = false;
            if (!g_decoderSlots[i].busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
            slot_ = &g_decoderSlots[i];
            if (!slot_->decoder) slot_->decoder = i == 0 ? &Decoder() : new (std::nothrow) ppmd::StreamDecoder;
            return;
        }
    }
    ~DecoderLease() {
        if (slot_) slot_->busy.store(false, std::memory_order_release);
    }
    DecoderLease(const DecoderLease&) = delete;
    DecoderLease& operator=(const DecoderLease&) = delete;
    // Null when every slot is taken or no decoder could be made.
    ppmd::StreamDecoder* Get() const { return slot_ ? slot_->decoder : nullptr; }

private:
    DecoderSlot* slot_ = nullptr;
};

struct SinkBinding {
    PpmSink sink;
    void* context;
    std::uint64_t flushed;
};

bool FlushToSink(ppmd::OutputWindow& window, void* context) {
    auto& binding = *static_cast<SinkBinding*>(context);
    if (!binding.sink(window.data, window.used, binding.context)) return false;
    binding.flushed += window.used;
    window.used = 0;
    return true;
}

} // namespace

namespace ppmd {

struct DecoderAccess {
    static bool Decode(StreamDecoder& d, const std::uint8_t* input, std::uint32_t inputLength,
                       OutputWindow& out, bool exact) {
        return DecodeInto(*d.memory_, *d.model_, d.restarts_, input, inputLength, out, exact);
    }
    static ModelMemory& Memory(StreamDecoder& d) { return *d.memory_; }
    static std::uint32_t Restarts(const StreamDecoder& d) { return d.restarts_; }
};

StreamDecoder::StreamDecoder() : memory_(new ModelMemory), model_(new Model(*memory_)) {}

StreamDecoder::~StreamDecoder() {
    delete model_;
    delete memory_;
}

std::uint32_t StreamDecoder::Decode(const std::uint8_t* input, std::uint32_t inputLength,
                                    std::uint8_t* output, std::uint32_t capacity) {
    OutputWindow out;
    out.data = output;
    out.capacity = capacity;
    if (!DecoderAccess::Decode(*this, input, inputLength, out, false)) return 0;
    return out.used;
}

bool OpenModelMemory(std::uint32_t mib) { return DecoderAccess::Memory(Decoder()).Open(mib); }

void CloseModelMemory() { DecoderAccess::Memory(Decoder()).Close(); }

std::uint32_t LastStreamRestarts() { return DecoderAccess::Restarts(Decoder()); }

void ReleaseSpareDecoders() {
    for (int i = 1; i < kDecoderSlots; ++i) {
        DecoderSlot& slot = g_decoderSlots[i];
        bool expected = false;
        if (!slot.busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        delete slot.decoder;
        slot.decoder = nullptr;
        slot.busy.store(false, std::memory_order_release);
    }
}

} // namespace ppmd

std::uint32_t DecodePpmStream(const std::uint8_t* input, std::uint32_t inputLength,
                              std::uint8_t* output, std::uint32_t capacity) {
    const DecoderLease lease;
    if (lease.Get()) return lease.Get()->Decode(input, inputLength, output, capacity);
    ppmd::StreamDecoder own;  // more threads than slots: a decoder for this stream alone
    return own.Decode(input, inputLength, output, capacity);
}

bool DecodePpmStreamTo(const std::uint8_t* input, std::uint32_t inputLength, PpmSink sink,
                       void* context, std::uint64_t& produced) {
    produced = 0;
    constexpr std::uint32_t kWindow = 1u << 16;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kWindow]);
    if (!buffer) return false;
    SinkBinding binding{sink, context, 0};
    ppmd::OutputWindow out;
    out.data = buffer.get();
    out.capacity = kWindow;
    out.flush = FlushToSink;
    out.context = &binding;
    // A decoder no other thread is using, as DecodePpmStream takes one.
    const DecoderLease lease;
    std::unique_ptr<ppmd::StreamDecoder> own;
    ppmd::StreamDecoder* decoder = lease.Get();
    if (!decoder) decoder = (own = std::make_unique<ppmd::StreamDecoder>()).get();
    if (!ppmd::DecoderAccess::Decode(*decoder, input, inputLength, out, true)) return false;
    if (out.used != 0 && !FlushToSink(out, &binding)) return false;
    produced = binding.flushed;
    return true;
}

} // namespace zr
