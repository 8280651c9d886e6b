namespace tessiva { void loopPlaceholder() {} }
