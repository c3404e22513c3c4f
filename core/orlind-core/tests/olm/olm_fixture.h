// Two of our own accounts with a session each way, for the behaviour tests.
#pragma once

#include <string>
#include <vector>

#include "crypto/olm/account.h"
#include "test_support/bytes.h"

namespace orlind::crypto::olm::testing {

using Bytes = std::vector<std::uint8_t>;

// Also takes JSON text of the golden files.
inline Bytes bytes_of(const std::string& s) { return test_support::bytes_of(s); }

inline std::string text_of(const SecretBytes& s) { return std::string(s.as_text()); }
inline std::string pickle_text(const Session& s) { return std::string(s.to_pickle().as_text()); }

struct Pair {
  Account alice = Account::create();
  Account bob = Account::create();
  Session a;  // Alice's outbound session
  Session b;  // Bob's inbound session

  // Alice opens with one pre-key message that Bob answers, so both have turned once.
  static Pair connected() {
    Account alice = Account::create();
    Account bob = Account::create();
    bob.generate_one_time_keys(1);
    auto a = alice.create_outbound_session(bob.curve25519_key(),
                                           bob.unpublished_one_time_keys()[0].key);
    auto first = a->encrypt(bytes_of("hello"));
    auto in = bob.create_inbound_session(alice.curve25519_key(), first.bytes);
    Pair p{std::move(alice), std::move(bob), std::move(*a), std::move(in->session)};
    auto reply = p.b.encrypt(bytes_of("hi"));
    (void)p.a.decrypt(reply);
    return p;
  }
};

}  // namespace orlind::crypto::olm::testing
