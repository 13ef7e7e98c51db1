// Keeps the harness library non-empty before any peer helper exists.
namespace pallwyn::test {
void harness_anchor() {}
}  // namespace pallwyn::test
