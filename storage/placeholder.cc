// Replaced by the storage kit.
