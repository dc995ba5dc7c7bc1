// Heat-map columns: the writers' position of every shown strike as it stood at one
// snapshot of the replay.
#include "option_engines/gorvast/figures.hpp"
#include "option_engines/gorvast/gorvast.hpp"

namespace gorvast {

namespace {

struct Moment {
  double T;
  double carry;
  double spot;
  double lot;
  double rate;
};

// One strike's pnl, open and room: null without a book, only the unrounded open while
// the book is not worth reading.
void add_cell(Json& out, const BookEntry* held, dunmere::OptionType type, std::optional<double> iv, double strike, const Moment& m) {
  Json pnl = nullptr, open = nullptr, room = nullptr;
  if (held != nullptr) {
    const Book& b = held->book;
    if (!b.meaningful()) {
      open = b.open;
    } else {
      pnl = detail::whole(b.unrealised(m.lot), "open P&L");
      open = detail::whole(b.open, "open contracts");
      const std::optional<double> be = break_even_spot(b.avg(), strike, type, iv, m.T, m.rate, m.carry);
      if (be) room = detail::decimals(static_cast<double>(dunmere::sign(type)) * (*be - m.spot), 1);
    }
  }
  out["pnl"].push_back(std::move(pnl));
  out["open"].push_back(std::move(open));
  out["room"].push_back(std::move(room));
}

}  // namespace

Json _column(const quendal::ChainSnapshot& snap, const Books& books, const std::vector<double>& shown, double lot,
             const IvOf& iv_of, double rate) {
  const Moment m{detail::time_left(snap), _carry(snap), snap.spot, lot, rate};
  Json col = Json::object();
  col["ts"] = detail::whole_ts(snap);
  col["spot"] = detail::listed_spot(snap);
  for (const SideSpec& s : SIDES) {
    Json lists = {{"pnl", Json::array()}, {"open", Json::array()}, {"room", Json::array()}};
    for (const double K : shown) {
      const BookKey key{s.type, K};
      const auto it = books.find(key);
      const auto iv = iv_of.find(key);
      add_cell(lists, it == books.end() ? nullptr : &it->second, s.type,
               iv == iv_of.end() ? std::nullopt : iv->second, K, m);
    }
    col[std::string(s.name)] = std::move(lists);
  }
  return col;
}

}  // namespace gorvast
