// The account tests' loopback HTTP server, built into this program too.
#include "account/test_https.cpp"
