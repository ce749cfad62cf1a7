// Favourite and recent tools: lists of tool ids kept in the settings.

export const RECENT_MAX = 6;

// Only known ids, each once, in order.
export function cleanIds(list, known) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  return list.filter((id) => typeof id === 'string' && known.has(id) && !seen.has(id) && seen.add(id));
}

export function pushRecent(list, id, max = RECENT_MAX) {
  return [id, ...list.filter((x) => x !== id)].slice(0, max);
}

export function toggleFav(list, id) {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}
