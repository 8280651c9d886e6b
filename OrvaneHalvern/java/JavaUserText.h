#pragma once

// Marks a user text of the Java readers (which are free of Qt) for the
// translation files; the views look it up with halvernText when they show it.
// The same definition as in foundation/HalvernText.h.
#ifndef HALVERN_TEXT
#define HALVERN_TEXT(text) text
#endif
