/*
 * Runs each operation on a settings record as a loop or a dispatch over rows of kSettingsFields. A
 * row holds member pointers in variants, and std::visit picks the code for a text, a byte, a flag
 * or a number. The checks at the top run when the table is compiled, and the std::get calls on
 * defaults further down depend on them. Values come in from the form or from text and go out the
 * same way. A value that is refused raises KoralError before its member is assigned, so that field
 * keeps its old value, while fields a caller set earlier stay changed.
 */
#include "project/settings.h"

#include <cmath>

#include "core/error.h"
#include "core/gbk.h"
#include "core/text.h"
#include "vectors/vector_file.h"

namespace koral {

namespace {

using S = ProjectSettings;
using F = WorkbookForm;

// Joins the call operators of several lambdas into one overload set, so that std::visit chooses by
// the type of the member pointer. Leaving out a type without a catch-all lambda is a compile
// error.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Written out for compilers without deduction for aggregates (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// --- what the rows must satisfy, checked when the table is compiled --------

constexpr bool Same(const char* a, const char* b) {
  // Compares characters, since equal literals need not share an address. Neither pointer may be
  // null.
  return std::string_view(a) == std::string_view(b);
}

constexpr bool SameControl(const SettingsField::Control& a, const SettingsField::Control& b) {
  // The indices must agree first: std::get on another alternative throws, which would end the
  // constant evaluation.
  if (a.index() != b.index()) return false;
  switch (a.index()) {
    case 0:
      return std::get<0>(a) == std::get<0>(b);
    case 1:
      return std::get<1>(a) == std::get<1>(b);
    default:
      return std::get<2>(a) == std::get<2>(b);
  }
}

// The member, its default and its control agree in type, and the rule fits.
constexpr bool WellFormed(const SettingsField& f) {
  if (!f.name || !*f.name || !f.caption || !f.meaning) return false;
  // Member and Value list their types in the same order, so equal indices mean matching types. The
  // constructor and HoldsDefault rely on this when they call std::get on the default.
  if (f.member.index() != f.defaultValue.index()) return false;
  if ((f.member.index() == 0) != (f.textBytes > 0)) return false;
  const bool inSide = f.place.section && *f.place.section && f.place.key && *f.place.key;
  // Exactly one place is allowed: a row with both an offset and a side file key, or with neither,
  // is refused. A section without a key counts as no place.
  if (f.place.InProjectFile() == inSide) return false;
  const bool isChoice = f.show == ShowRule::Choice || f.show == ShowRule::Ellipsoid;
  if (isChoice != (f.choices > 0)) return false;
  if (isChoice && std::get<1>(f.defaultValue) >= f.choices) return false;
  // One word per item, because SetSettingsFieldText stores the index of the matching word as the
  // byte.
  if (!f.words.empty() && (!isChoice || static_cast<int>(f.words.size()) != f.choices)) return false;
  const bool isNumberRule = f.show == ShowRule::Fixed || f.show == ShowRule::DatumPlane;
  switch (f.member.index()) {
    case 0:  // text: a text box
      return f.control.index() == 0 && (f.show == ShowRule::AsIs || f.show == ShowRule::NotShown);
    case 1:  // byte: digits in a text box, or the item of a choice
      return isChoice ? f.control.index() == 1 : f.control.index() == 0 && f.show == ShowRule::AsIs;
    case 2:  // flag: a check box
      return f.control.index() == 2 && f.show == ShowRule::AsIs;
    default:  // number: a text box
      return f.control.index() == 0 && isNumberRule;
  }
}

constexpr bool TableIsSound() {
  for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
    const SettingsField& a = kSettingsFields[i];
    if (!WellFormed(a)) return false;
    for (std::size_t j = i + 1; j < kSettingsFields.size(); ++j) {
      const SettingsField& b = kSettingsFields[j];
      if (Same(a.name, b.name) || SameControl(a.control, b.control)) return false;
      // Section and key are null in project file rows, so both rows must be side file rows before
      // Same may read them.
      if (!a.place.InProjectFile() && !b.place.InProjectFile() &&
          Same(a.place.section, b.place.section) && Same(a.place.key, b.place.key)) {
        return false;
      }
    }
  }
  return true;
}
static_assert(TableIsSound(),
              "every setting has one name, one control and one place, of types that agree");

// --- form and record --------------------------------------------------------

std::uint8_t ByteFromBox(const std::string& text, const char* caption) {
  const auto v = TryParseInt32(Trim(text));
  // The range is tested on the int, before the cast: 256 would otherwise wrap to 0.
  if (!v || *v < 0 || *v > 255) {
    throw KoralError(std::string(caption) + "必须是0到255之间的整数: '" + text + "'");
  }
  return static_cast<std::uint8_t>(*v);
}

std::uint8_t SelectedItem(int item, const SettingsField& f) {
  if (item < 0 || item >= f.choices) throw KoralError(std::string("没有选择") + f.caption);
  return static_cast<std::uint8_t>(item);
}

std::string ShownNumber(const ProjectSettings& s, const SettingsField& f, double value) {
  // DatumPlane rows carry 0 decimals in the table; the real count depends on datumX and datumY
  // together, so both must be set in the record before either is shown.
  const int decimals = f.show == ShowRule::DatumPlane ? DatumPlaneDecimals(s) : f.decimals;
  return f.width > 0 ? FormatFixed(value, f.width, decimals) : FormatFixedTrimmed(value, decimals);
}

}  // namespace

// Sets each member that has a row from its default, so fixedErrorMm starts at 10. A member without
// a row would keep the zero or empty value of its declaration.
ProjectSettings::ProjectSettings() {
  for (const SettingsField& f : kSettingsFields) {
    std::visit(Overloaded{
                   [&](std::string S::*m) { this->*m = std::get<0>(f.defaultValue); },
                   [&](std::uint8_t S::*m) { this->*m = std::get<1>(f.defaultValue); },
                   [&](bool S::*m) { this->*m = std::get<2>(f.defaultValue); },
                   [&](double S::*m) { this->*m = std::get<3>(f.defaultValue); },
               },
               f.member);
  }
}

ProjectSettings DefaultProjectSettings(const std::string& executableDirectory) {
  ProjectSettings s;
  s.workingDirectory = executableDirectory;
  return s;
}

std::string StripToFileName(std::string_view name) {
  // A name ending in a separator gives an empty result, and "/" is not a separator, so "a/b" stays
  // whole.
  const std::size_t cut = name.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

ProjectSettings StorageForm(ProjectSettings s) {
  // Stripping must come before cutting: of "C:\projects\network\P1" the first 20 bytes are only
  // the path, and stripping those would leave nothing of "P1".
  s.datumPoint = StripToFileName(s.datumPoint);
  for (const SettingsField& f : kSettingsFields) {
    if (auto* text = std::get_if<std::string S::*>(&f.member)) {
      s.*(*text) = CutToGbkBytes(s.*(*text), f.textBytes);
    }
  }
  return s;
}

// The pointer leads into the constant table, so it stays valid and is not to be freed.
const SettingsField* FindSettingsField(std::string_view name) {
  for (const SettingsField& f : kSettingsFields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string SettingsFieldText(const ProjectSettings& s, const SettingsField& field) {
  return std::visit(Overloaded{
                        [&](std::string S::*m) { return s.*m; },
                        [&](std::uint8_t S::*m) {
                          // A byte beyond the words is written as digits: heightModel 1 gives
                          // "plane", 7 gives "7". SetSettingsFieldText does not take such digits
                          // back, since a field with words accepts only its words.
                          if (!field.words.empty() && s.*m < field.words.size()) {
                            return std::string(field.words[s.*m]);
                          }
                          return std::to_string(s.*m);
                        },
                        [&](bool S::*m) { return std::string(s.*m ? "true" : "false"); },
                        [&](double S::*m) { return FormatGeneral15(s.*m); },
                    },
                    field.member);
}

void SetSettingsFieldText(ProjectSettings& s, const SettingsField& field, std::string_view text) {
  // Only bytes, flags and numbers use the trimmed value; a text setting is stored with its
  // surrounding blanks.
  const std::string value = Trim(text);
  auto fail = [&](const std::string& why) {
    return KoralError("设置项 " + std::string(field.name) + " 的值 '" + std::string(text) + "' " +
                      why);
  };
  std::visit(Overloaded{
                 [&](std::string S::*m) { s.*m = CutToGbkBytes(text, field.textBytes); },
                 [&](std::uint8_t S::*m) {
                   if (!field.words.empty()) {
                     std::string known;
                     for (std::size_t i = 0; i < field.words.size(); ++i) {
                       if (EqualsIgnoringAsciiCase(value, field.words[i])) {
                         s.*m = static_cast<std::uint8_t>(i);
                         return;
                       }
                       // Builds the list for the message while searching; with four words, the one
                       // at i = 3 is preceded by " 或 ", giving "constant, plane, quadratic 或
                       // multiquadric".
                       known += (i == 0 ? "" : i + 1 == field.words.size() ? " 或 " : ", ");
                       known += field.words[i];
                     }
                     throw fail("不是 " + known);
                   }
                   const auto v = TryParseInt32(value);
                   if (!v || *v < 0 || *v > 255) throw fail("不是0到255之间的整数");
                   // Choices is 0 for a byte typed as digits, which then has only the 0..255
                   // limit. For rejectionMethod with two items, "2" is refused with "(0..1)".
                   if (field.choices > 0 && *v >= field.choices) {
                     throw fail("超出范围(0.." + std::to_string(field.choices - 1) + ")");
                   }
                   s.*m = static_cast<std::uint8_t>(*v);
                 },
                 [&](bool S::*m) {
                   if (value == "true" || value == "1")
                     s.*m = true;
                   else if (value == "false" || value == "0")
                     s.*m = false;
                   else
                     throw fail("不是 true 或 false");
                 },
                 [&](double S::*m) {
                   const auto v = TryParseNumber(value);
                   if (!v) throw fail("不是数");
                   s.*m = *v;
                 },
             },
             field.member);
}

// Compares exactly, doubles included. A working directory filled in by DefaultProjectSettings does
// not count as the default, which is empty in the table.
bool HoldsDefault(const ProjectSettings& s, const SettingsField& field) {
  return std::visit(Overloaded{
                        [&](std::string S::*m) { return s.*m == std::get<0>(field.defaultValue); },
                        [&](std::uint8_t S::*m) { return s.*m == std::get<1>(field.defaultValue); },
                        [&](bool S::*m) { return s.*m == std::get<2>(field.defaultValue); },
                        [&](double S::*m) { return s.*m == std::get<3>(field.defaultValue); },
                    },
                    field.member);
}

// Visits member and control together, so the pair of types selects the conversion; std::visit must
// compile for all twelve pairs, hence the catch-all. Texts are copied uncut, their limit being
// applied by StorageForm.
void TakeFromForm(const WorkbookForm& form, const SettingsField& field, ProjectSettings& s) {
  std::visit(Overloaded{
                 [&](std::string S::*m, std::string F::*c) { s.*m = form.*c; },
                 [&](std::uint8_t S::*m, std::string F::*c) {
                   s.*m = ByteFromBox(form.*c, field.caption);
                 },
                 [&](std::uint8_t S::*m, int F::*c) { s.*m = SelectedItem(form.*c, field); },
                 [&](bool S::*m, bool F::*c) { s.*m = form.*c; },
                 [&](double S::*m, std::string F::*c) { s.*m = ParseNumber(form.*c); },
                 [](auto, auto) {},  // no other pair passes WellFormed
             },
             field.member, field.control);
}

void ShowInForm(const ProjectSettings& s, const SettingsField& field, WorkbookForm& form) {
  // Must come before the visit, which would otherwise write the stored directory into its control.
  if (field.show == ShowRule::NotShown) return;
  std::visit(Overloaded{
                 [&](std::string S::*m, std::string F::*c) { form.*c = s.*m; },
                 [&](std::uint8_t S::*m, std::string F::*c) { form.*c = std::to_string(s.*m); },
                 [&](std::uint8_t S::*, int F::*c) { form.*c = ShownItem(s, field); },
                 [&](bool S::*m, bool F::*c) { form.*c = s.*m; },
                 [&](double S::*m, std::string F::*c) { form.*c = ShownNumber(s, field, s.*m); },
                 [](auto, auto) {},  // no other pair passes WellFormed
             },
             field.member, field.control);
}

int ShownItem(const ProjectSettings& s, const SettingsField& field) {
  const auto* m = std::get_if<std::uint8_t S::*>(&field.member);
  if (!m) return 0;
  const int value = s.*(*m);
  // Only the display falls back: a stored datumCoordType of 5 shows item 0 and stays 5 in the
  // record until TakeFromForm reads the control and stores 0.
  return value < field.choices ? value : 0;
}

// One large coordinate decides for both: X = -2148000 with Y = 0 gives 4 decimals, while B =
// 30.153 with L = 114.2 gives 12. Exactly 400 still counts as an angle.
int DatumPlaneDecimals(const ProjectSettings& s) {
  return std::fabs(s.datumX) > kDatumMetresAbove || std::fabs(s.datumY) > kDatumMetresAbove
             ? kShownMetreDecimals
             : kShownDmsDatumDecimals;
}

}  // namespace koral
