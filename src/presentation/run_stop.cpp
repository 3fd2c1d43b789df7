#include "presentation/run_stop.hpp"

#include "platform/os/filesystem.hpp"

namespace kelvra {

std::string run_stop_cause_text(const RunStop& stop) {
  std::string line = "中止の理由：";
  switch (stop.cause) {
    case StopCause::REVIEW_ABORTED:
      line.append("「").append(stop.at).append("」の確認画面で中止が選ばれました。");
      break;
    case StopCause::USER_STOPPED:
      line.append("書き出し中に「中止」が押されました（「").append(stop.at).append("」の手前で止めました）。");
      break;
    case StopCause::REPLACE_DECLINED:
      line.append("「").append(stop.at).append("」を上書きしないことが選ばれました。");
      break;
    case StopCause::FOLDER_FAILED:
      line.append("フォルダ「").append(stop.at).append("」を作成できませんでした（").append(stop.reason).append("）。");
      break;
    case StopCause::SOURCE_CHANGED:
      line.append("「").append(stop.at).append("」が読み込んだ後に削除・移動または変更されていました。");
      break;
    case StopCause::ITEM_FAILED:
      line.append("「").append(stop.at).append("」を書き出せませんでした（").append(stop.reason).append("）。");
      break;
  }
  return line;
}

std::vector<std::string> skipped_source_lines(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    lines.push_back("・" + name + "：読み込んだ後に削除・移動または変更されたため、書き出していません（もう一度読み込んでから書き出してください）");
  }
  return lines;
}

std::vector<std::string> source_names(const PlannedCopy& item) {
  if (!item.is_merge()) return {platform::path_to_utf8(item.record.path.filename())};
  std::vector<std::string> names;
  for (const BranchMember& m : item.merge_group->members) names.push_back(platform::path_to_utf8(m.record.path.filename()));
  return names;
}

std::vector<std::string> run_stop_lines(const RunStop& stop, const std::vector<PlannedCopy>& written) {
  std::string head = "書き出しを途中で中止しました（";
  head.append(std::to_string(written.size())).append(" / ").append(std::to_string(stop.total)).append(" 件を書き出し済み）。");
  std::vector<std::string> lines{head};
  if (written.empty()) {
    lines.emplace_back("書き出したファイルはありません。");
  } else {
    lines.push_back("最後に書き出したファイル：" + written.back().output_filename);
  }
  lines.push_back(run_stop_cause_text(stop));
  if (!stop.not_written.empty()) {
    std::string title = "書き出していないファイル（";
    title.append(std::to_string(stop.not_written.size())).append(" 件。入力フォルダに残っています）：");
    lines.push_back(title);
    for (const std::string& name : stop.not_written) lines.push_back("・" + name);
  }
  return lines;
}

}  // namespace kelvra
