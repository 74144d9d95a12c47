// The option table of ransacOptionTable.h as data, for the front ends that read the options:
// every row's names, kind, range, ranks, messages and doc, the member each row stands for, and
// the rows in the order of each front end.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "quorv/ransac.h"

namespace quorv {

struct OptionInfo {
  const char* name;    // the member, and the field of opts in Octave/MATLAB
  const char* pyName;  // the Python keyword
  OptionKind kind;
  OptionRange range;
  int pyRank, mexRank;  // places in the Python signature and the list of opts fields; 0: none
  const char* mexMessage;
  const char* mexRangeMessage;
  const char* pyMessage;
  const char* doc;
};

// The rows' indices, named after their members.
enum class OptionIndex : std::size_t {
#define QUORV_OPTION_INDEX(Type, name, ...) name,
  QUORV_RANSAC_OPTIONS(QUORV_OPTION_INDEX)
#undef QUORV_OPTION_INDEX
};

inline constexpr OptionInfo kRansacOptions[] = {
// clang-format off
#define QUORV_OPTION_INFO(Type, name, pyName, kind, range, defaultValue, pyRank, mexRank, \
                          relation, mexMessage, mexRangeMessage, pyMessage, doc)          \
  {#name, pyName, OptionKind::kind, range, pyRank, mexRank, mexMessage, mexRangeMessage,  \
   pyMessage, doc},
    // clang-format on
    QUORV_RANSAC_OPTIONS(QUORV_OPTION_INFO)
#undef QUORV_OPTION_INFO
};
inline constexpr std::size_t kRansacOptionCount = sizeof kRansacOptions / sizeof kRansacOptions[0];

// The member of row I of RansacOptions: OptionMember<I>::member, of type OptionMember<I>::type.
template <std::size_t I>
struct OptionMember;
#define QUORV_OPTION_MEMBER_OF(Type, name, ...)                          \
  template <>                                                            \
  struct OptionMember<static_cast<std::size_t>(OptionIndex::name)> {     \
    using type = Type;                                                   \
    static constexpr Type RansacOptions::*member = &RansacOptions::name; \
  };
QUORV_RANSAC_OPTIONS(QUORV_OPTION_MEMBER_OF)
#undef QUORV_OPTION_MEMBER_OF

// The rows of a front end (rank pyRank or mexRank), in the order of their ranks.
struct RankedOptions {
  std::array<std::size_t, kRansacOptionCount> index{};
  std::size_t size = 0;
};
constexpr RankedOptions rankedOptions(int OptionInfo::*rank) {
  RankedOptions r;
  for (int place = 1; place <= static_cast<int>(kRansacOptionCount); ++place)
    for (std::size_t i = 0; i < kRansacOptionCount; ++i)
      if (kRansacOptions[i].*rank == place) r.index[r.size++] = i;
  return r;
}
// True when the ranks are 1, 2, ..., each once, and 0 for the others.
constexpr bool ranksAreAPermutation(int OptionInfo::*rank) {
  int ranked = 0;
  for (const OptionInfo& o : kRansacOptions) ranked += o.*rank != 0;
  for (int place = 1; place <= ranked; ++place) {
    int rows = 0;
    for (const OptionInfo& o : kRansacOptions) rows += o.*rank == place;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(ranksAreAPermutation(&OptionInfo::pyRank), "pyRank: 1, 2, ... once each");
static_assert(ranksAreAPermutation(&OptionInfo::mexRank), "mexRank: 1, 2, ... once each");

// The row of a RansacOption that names one (kRansacOptionCount for none and the relations).
constexpr std::size_t optionRow(RansacOption option) {
  switch (option) {
#define QUORV_OPTION_ROW(Type, name, pyName, kind, ...) \
  QUORV_IF_CHECKED_##kind(case RansacOption::name       \
                          : return static_cast<std::size_t>(OptionIndex::name);)
    QUORV_RANSAC_OPTIONS(QUORV_OPTION_ROW)
#undef QUORV_OPTION_ROW
    default:
      return kRansacOptionCount;
  }
}

// A row for overloads of the readers of custom options: Row<OptionIndex::K>.
template <OptionIndex I>
using Row = std::integral_constant<OptionIndex, I>;

inline constexpr RankedOptions kPythonOptions = rankedOptions(&OptionInfo::pyRank);
inline constexpr RankedOptions kMexOptions = rankedOptions(&OptionInfo::mexRank);

// The refusals of the front ends, in the words of quorv_ransac (options as fields of opts);
// Python raises the same words under its keywords.

namespace detail {

template <class T>
double asNumber(const T& value) {
  if constexpr (std::is_arithmetic_v<T>)
    return static_cast<double>(value);
  else
    return std::nan("");
}

// The value of row `row` as a number: NaN for a row that is none.
template <std::size_t... I>
double numberOf(const RansacOptions& o, std::size_t row, std::index_sequence<I...>) {
  double x = std::nan("");
  ((row == I ? (x = asNumber(o.*OptionMember<I>::member), 0) : 0), ...);
  return x;
}

}  // namespace detail

// The refusal of options outside the estimator's ranges (invalidOption), or nullptr when every
// option is in range: a count that is not even positive with its reader's message, one that is
// with the row's range message where it has one. The solver, a C++ option only, has none.
inline const char* rangeRefusal(const RansacOptions& o) {
  const RansacOption bad = invalidOption(o);
  if (bad == RansacOption::none) return nullptr;
  if (bad == RansacOption::minIterationsAboveMax)
    return "opts.minIterations must not exceed opts.maxIterations";
  const std::size_t r = optionRow(bad);
  const OptionInfo& info = kRansacOptions[r];
  if (info.kind == OptionKind::solver) return nullptr;
  const bool positive =
      detail::numberOf(o, r, std::make_index_sequence<kRansacOptionCount>{}) >= 1.0;
  return info.mexRangeMessage != nullptr && positive ? info.mexRangeMessage : info.mexMessage;
}

// The refusal of a status that only the data reveal, or "" for a status that refuses nothing:
// arguments in the wrong units (thresholdTooLarge, uncalibratedImagePoints), or a camera's
// option the estimator refuses (statusOption; the message starts with the option's name).
inline std::string statusRefusal(RansacStatus status, const RansacOptions& o) {
  if (status == RansacStatus::thresholdTooLarge && (!o.K.empty() || o.camera))
    return "the threshold makes nearly every image point an inlier: with a camera, thresholds "
           "are in pixels";
  if (status == RansacStatus::thresholdTooLarge || status == RansacStatus::uncalibratedImagePoints)
    return statusMessage(status);
  return statusOption(status) != nullptr ? std::string("opts.") + statusMessage(status) : "";
}

}  // namespace quorv
