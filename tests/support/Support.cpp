// Shared test fixture library; grows with the fixtures the tests need.
namespace qov::test {
int SupportLinked() { return 1; }
}  // namespace qov::test
