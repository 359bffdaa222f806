namespace engine {
int EnginePlaceholder() { return 0; }
}  // namespace engine
