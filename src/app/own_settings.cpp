/*
 * Pairs a setting's shape with its four functions in one constant, so that code looping over the
 * settings rows can restore, apply, reset or store a key through own_codec alone.
 */
#include "app/own_settings.h"

#include "app/tabs/basic_tab.h"
#include "app/tabs/mouth_images.h"

#include <stdexcept>

namespace {

constexpr OwnCodec MOUTH_ROWS_CODEC{restore_mouth_rows, apply_stored_mouth_rows, reset_mouth_rows, stored_mouth_rows};
// Its reset is null, so test it before calling.
constexpr OwnCodec MICROPHONE_CODEC{restore_saved_microphone, apply_stored_microphone, nullptr, stored_microphone};

}  // namespace

const OwnCodec& own_codec(const OwnSetting& setting) {
    switch (setting.shape) {
        case OwnShape::mouth_rows: return MOUTH_ROWS_CODEC;
        case OwnShape::microphone: return MICROPHONE_CODEC;
    }
    throw std::logic_error("no codec for this key");
}

void restore_own_settings() {
    for_each_setting<OwnSetting>([](const SettingRow&, const OwnSetting& setting) { own_codec(setting).restore(); });
}
