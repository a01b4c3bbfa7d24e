// JPEG decoding through the system (placeholder).
