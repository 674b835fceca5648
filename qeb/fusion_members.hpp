#pragma once
#include <cstddef>
#include <utility>

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/fusion/include/tag_of.hpp>

namespace qeb::fusion {
// True for structures declared with BOOST_FUSION_ADAPT_STRUCT.
template <class T>
inline constexpr bool is_adapted_struct =
    std::is_same_v<typename boost::fusion::traits::tag_of<T>::type, boost::fusion::struct_tag>;

namespace detail {
template <class S, class F, std::size_t... I>
void for_each_member_linear(S& record, F&& visit, std::index_sequence<I...>) {
  using plain = std::remove_const_t<S>;
  (visit(boost::fusion::extension::struct_member_name<plain, I>::call(), boost::fusion::at_c<I>(record)), ...);
}

// Calls visit(name, member) for each member of an adapted structure, in declaration order.
template <class S, class F>
void for_each_member_linear(S& record, F&& visit) {
  constexpr std::size_t count = boost::fusion::result_of::size<std::remove_const_t<S>>::value;
  for_each_member_linear(record, visit, std::make_index_sequence<count>{});
}
}  // namespace detail
}  // namespace qeb::fusion
