/*
 * Reads one press per line of a template list, skipping lines with fewer than four fields or a
 * template of "-". Finger and press come from the file's stem, or from the line number when the
 * stem has no such form. Presses are then kept only within the finger range, and each template is
 * decoded, throwing on the first one that fails.
 */
#include "TemplateSet.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// For "3_2", finger 3 and press 2. Either number may be written before a later parse fails; the
// caller then overwrites both.
bool ParseFingerPress(const std::string& AStem, int& AFinger, int& APress) {
  const auto underscore = AStem.find('_');
  if (underscore == std::string::npos) return false;
  try {
    AFinger = std::stoi(AStem.substr(0, underscore));
    APress = std::stoi(AStem.substr(underscore + 1));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<TTemplatePress> ReadTemplatePresses(const std::string& APath, int AFirstFinger,
                                                int ALastFinger) {
  std::ifstream file(APath);
  if (!file) throw std::runtime_error("cannot read " + APath);
  std::vector<TTemplatePress> presses;
  std::string line;
  int lineNumber = 0;
  while (std::getline(file, line)) {
    ++lineNumber;
    std::istringstream fields(line);
    std::string path, rating, quality, text;
    if (!(fields >> path >> rating >> quality >> text) || text == "-") continue;
    TTemplatePress press;
    if (!ParseFingerPress(std::filesystem::path(path).stem().string(), press.Finger,
                          press.Press)) {
      // Lines are counted from 1, skipped ones included, so each such file stays a finger of its
      // own.
      press.Finger = lineNumber;
      press.Press = 1;
    }
    if (press.Finger < AFirstFinger || press.Finger > ALastFinger) continue;
    // Each byte becomes one char16_t.
    press.Text = std::u16string(text.begin(), text.end());
    auto decoded = DecodeMinutiaeTemplate(press.Text);
    if (!decoded) throw std::runtime_error(APath + ": template of " + path + " does not decode");
    press.Template = std::move(*decoded);
    presses.push_back(std::move(press));
  }
  return presses;
}
