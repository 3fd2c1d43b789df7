#include "cli_app.hpp"

#include "cli_commands.hpp"
#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "scanner/walker.hpp"

namespace kelvra::cli {
namespace {

const char* USAGE =
    "使い方: kelvra-check-cli <コマンド> [引数] [--config PATH] [--jobs N] [--ocr | --no-ocr]\n"
    "  config [PATH]      設定ファイル（省略時は実行ファイルと同じフォルダの config.yaml）を読み込んで内容を表示します\n"
    "  scan DIR [--json]  フォルダ内のファイルを検査し、1ファイル1行（--json なら JSON）で結果を表示します\n"
    "  prepare IN OUT [--dry-run | --yes] [--allow-same-folder] [--shrink oversize|all|never]\n"
    "                     [--keep-covered-text] [--keep-protection] [--password-file FILE]\n"
    "                     IN を検査し、書き出し画面で既定の選択をすべて受け入れた場合と同じ内容を OUT に書き出します\n"
    "                     （--dry-run は計画の表示のみ。書き出しには --yes が必要です）\n"
    "                     黒塗りの下に隠れている文字は削除して書き出します（--keep-covered-text で残します）\n"
    "                     PDFの印刷・コピーなどの制限は解除して書き出します（--keep-protection で残します）\n"
    "                     開くのにパスワードが必要なPDFは、FILE（UTF-8、1行に「ファイル名<タブ>パスワード」）に\n"
    "                     あるものだけパスワードを解除して書き出します（パスワードはコマンドラインに書かないでください）\n"
    "  --jobs N           同時に検査するファイル数（1〜8。省略時は CPU のコア数）\n"
    "  --ocr | --no-ocr   scan と prepare で、画像のみのページと画像ファイルの文字を読み取って（文字認識）\n"
    "                     個人情報パターンを検出するか（省略時は設定ファイルの ocr.enabled に従います）\n";

std::optional<unsigned> _parse_jobs(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned jobs = static_cast<unsigned>(std::stoul(text));
  if (jobs < 1 || jobs > MAX_SCAN_JOBS) return std::nullopt;
  return jobs;
}

std::optional<Options> _parse(const std::vector<std::string>& args, std::ostream& err) {
  Options o;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config") {
      if (i + 1 >= args.size()) {
        err << "--config には設定ファイルのパスを指定してください\n";
        return std::nullopt;
      }
      o.config_path = args[++i];
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--allow-same-folder") {
      o.allow_same_folder = true;
    } else if (a == "--jobs") {
      const auto jobs = i + 1 < args.size() ? _parse_jobs(args[i + 1]) : std::nullopt;
      if (!jobs) {
        err << "--jobs には同時に検査するファイル数を 1〜" << MAX_SCAN_JOBS << " の整数で指定してください\n";
        return std::nullopt;
      }
      o.jobs = *jobs;
      ++i;
    } else if (a == "--ocr" || a == "--no-ocr") {
      o.ocr = a == "--ocr";
    } else if (a == "--keep-covered-text") {
      o.keep_covered_text = true;
    } else if (a == "--keep-protection") {
      o.keep_protection = true;
    } else if (a == "--password-file") {
      if (i + 1 >= args.size()) {
        err << "--password-file にはパスワードを書いたファイルを指定してください\n";
        return std::nullopt;
      }
      o.password_file = args[++i];
    } else if (a == "--shrink") {
      const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
      if (value == "oversize") {
        o.shrink = ShrinkChoice::OVERSIZE;
      } else if (value == "all") {
        o.shrink = ShrinkChoice::ALL;
      } else if (value == "never") {
        o.shrink = ShrinkChoice::NEVER;
      } else {
        err << "--shrink には oversize（200MBを超えるPDFだけ）、all（すべてのPDF）、never（圧縮しない）のいずれかを指定してください\n";
        return std::nullopt;
      }
      ++i;
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      err << "不明なオプションです: " << a << "\n";
      return std::nullopt;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

}  // namespace

std::optional<Config> load_config_for(const Options& options, std::ostream& err) {
  try {
    Config config = options.config_path ? load_config(platform::utf8_to_path(*options.config_path)) : load_config();
    if (options.ocr) config.ocr.enabled = *options.ocr;
    return config;
  } catch (const Error& e) {
    err << wording::error_text(e) << "\n";
    return std::nullopt;
  }
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << USAGE;
    return args.empty() ? 2 : 0;
  }
  const auto options = _parse(args, err);
  if (!options) return 2;
  if (args[0] == "config") return config_command(*options, out, err);
  if (args[0] == "scan") return scan_command(*options, out, err);
  if (args[0] == "prepare") return prepare_command(*options, out, err);
  err << "不明なコマンドです: " << args[0] << "\n" << USAGE;
  return 2;
}

}  // namespace kelvra::cli
