#include "platform/media_tags.hpp"

#include <fstream>
#include <mutex>

#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "platform/filesystem.hpp"

namespace kelvra::platform {
namespace {

// TagLib reports damaged frames on stderr; the caller learns of failures
// through our result instead.
class _SilentListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void _silence_taglib() {
  static std::once_flag once;
  static _SilentListener listener;
  std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

}  // namespace

MediaTagKeys read_media_tag_keys(const std::filesystem::path& path) {
  _silence_taglib();
  // TagLib cannot tell an unreadable file from an unknown format; we must.
  if (!std::ifstream(path, std::ios::binary).is_open())
    throw MediaTagError("ファイル「" + path_to_utf8(path) + "」を開けません（存在するか、読み取り権限があるか確認してください）");
  try {
    const TagLib::FileRef ref(path.c_str(), false);  // closes the file when it goes
    MediaTagKeys result;
    if (ref.isNull()) return result;
    result.recognised = true;
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (const auto& [key, values] : properties) result.keys.push_back(key.to8Bit(true));
    return result;
  } catch (const std::exception& e) {
    throw MediaTagError("ファイル「" + path_to_utf8(path) + "」のタグを読み取れません: " + e.what());
  }
}

}  // namespace kelvra::platform
