/*
 * Wraps a libopenmpt module as a mixer stream source. Open reads the whole file into memory, has
 * libopenmpt parse it with logging silenced and sets it to play once. Read then renders
 * interleaved 16-bit stereo at RATE, while SetLooping, SetOrder and SetGain change the same module
 * between reads.
 */
#include "sound/ModuleDecoder.h"

#include "platform/FileSystem.h"

#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <vector>

namespace Kivo {

namespace {

openmpt_module* Module(void* p)
{
    return static_cast<openmpt_module*>(p);
}

} // namespace

ModuleDecoder::~ModuleDecoder()
{
    if (mModule)
        openmpt_module_destroy(Module(mModule));
}

std::unique_ptr<ModuleDecoder> ModuleDecoder::Open(const std::string& fileName)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(fileName, bytes) || bytes.empty())
        return nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
        nullptr, nullptr, nullptr);
    if (!module)
        return nullptr;
    auto decoder = std::make_unique<ModuleDecoder>();
    decoder->mModule = module;
    // Repeat count 0 plays the module once; SetLooping switches to -1, which repeats endlessly.
    openmpt_module_set_repeat_count(module, 0);
    return decoder;
}

int ModuleDecoder::Read(int16_t* out, int frames)
{
    return static_cast<int>(openmpt_module_read_interleaved_stereo(Module(mModule), RATE, frames, out));
}

void ModuleDecoder::SetLooping(bool looping)
{
    openmpt_module_set_repeat_count(Module(mModule), looping ? -1 : 0);
}

bool ModuleDecoder::SetOrder(int order, int row)
{
    // An order outside the module's list or a negative row is refused before libopenmpt sees it.
    if (order < 0 || order >= openmpt_module_get_num_orders(Module(mModule)) || row < 0)
        return false;
    openmpt_module_set_position_order_row(Module(mModule), order, row);
    return true;
}

void ModuleDecoder::SetGain(double gain)
{
    // Converts linear gain to millibels as 2000 * log10(gain), so 0.5 gives -602 and 2 gives 602.
    // Zero or negative gain takes the fixed floor instead of a log of a non-positive value.
    int millibel = gain <= 0.0 ? -100000 : static_cast<int>(std::lround(2000.0 * std::log10(gain)));
    openmpt_module_set_render_param(Module(mModule), OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL, millibel);
}

} // namespace Kivo
