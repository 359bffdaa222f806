namespace qov {
int CorePlaceholder() { return 0; }
}  // namespace qov
