// placeholder: filled by the file-system and text helpers
