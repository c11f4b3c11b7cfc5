// Test content resolver written in JavaScript, made into a component by the tool chain's
// componentize. Its search does what the C test plug-in's search does, line for line, so both
// answer the same for the same served body:
//   a query starting with "http" is fetched and each body line becomes a track, or an album
//   when the id is "album:<id>"; the filter index and the page token come back in the next
//   token. While the storage holds "search-url", any other query is fetched from that address
//   with the query percent-encoded after "?q="; without it one item of each kind is answered.
//   A line is "id title", a track's optionally followed by a tab, artist names separated by
//   commas, a tab and the duration in milliseconds.
// Every other function answers an error: the fixture exists to run search.
import { httpRequest, storageGet } from 'component:content-resolver/utils';

const FILTERS = ['all', 'track', 'album', 'artist', 'playlist'];
const decoder = new TextDecoder();
const encoder = new TextEncoder();

const art = (url, layout) => ({ url, urlLow: 'low.jpg', urlHigh: undefined, layout });
const artist = (id, name) => ({ id, name, thumbnail: undefined, subtitle: undefined, url: undefined });

function album(id) {
  return {
    id,
    title: 'Album Title',
    artists: [artist('', 'Album Artist')],
    thumbnail: art('al.jpg', 'square'),
    subtitle: undefined,
    year: 2024,
    url: 'https://example.test/al',
  };
}

// A bare track: no album, no lyrics, no optional values at all.
function bareTrack(id, title) {
  return {
    id,
    title,
    artists: [],
    album: undefined,
    durationMs: undefined,
    thumbnail: { url: '', urlLow: undefined, urlHigh: undefined, layout: 'landscape' },
    url: undefined,
    isExplicit: false,
    lyrics: undefined,
  };
}

function oneOfEach() {
  return [
    { tag: 'track', val: bareTrack('t9', 'Track Nine') },
    { tag: 'album', val: album('al2') },
    { tag: 'artist', val: artist('ar3', 'Artist Three') },
    {
      tag: 'playlist',
      val: { id: 'pl1', title: 'Playlist Title', owner: 'owner', thumbnail: art('pl.jpg', 'banner'), url: undefined },
    },
  ];
}

// The base address, "?q=" and the query's UTF-8 bytes, everything but letters and digits
// percent-encoded.
function searchAddress(base, query) {
  let out = base + '?q=';
  for (const c of encoder.encode(query)) {
    const alnum = (c >= 0x30 && c <= 0x39) || (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a);
    out += alnum ? String.fromCharCode(c) : '%' + c.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

// A track of a search answer's line: the title, then optional artists and duration.
function lineTrack(id, rest) {
  const [title, names = '', duration = ''] = rest.split('\t');
  const track = bareTrack(id, title);
  if (names.length) track.artists = names.split(',').map((name) => artist('', name));
  if (duration.length) {
    let ms = 0n;
    for (let i = 0; i < duration.length; ++i) {
      ms = BigInt.asUintN(64, ms * 10n + BigInt(duration.charCodeAt(i) - 48));
    }
    track.durationMs = ms;
  }
  return track;
}

// GET of an address; the body as text, or an error text ("error: " and the host's text, or the
// body of an answer other than 200).
function fetchBody(address) {
  let response;
  try {
    response = httpRequest(address, { method: 'get', headers: undefined, body: undefined, timeoutSeconds: undefined });
  } catch (e) {
    throw 'error: ' + (e && e.payload !== undefined ? e.payload : String(e));
  }
  const body = decoder.decode(response.body);
  if (response.status !== 200) throw body;
  return body;
}

function search(query, filter, pageToken) {
  const nextPageToken = `filter=${FILTERS.indexOf(filter)} token=${pageToken === undefined ? 'none' : pageToken}`;
  let address = query;
  if (!query.startsWith('http')) {
    const base = storageGet('search-url');
    if (base === undefined) return { items: oneOfEach(), nextPageToken };
    address = searchAddress(base, query);
  }
  const items = [];
  for (const line of fetchBody(address).split('\n')) {
    if (!line.length) continue;
    const space = line.indexOf(' ');
    const id = space < 0 ? line : line.slice(0, space);
    const title = space < 0 ? '' : line.slice(space + 1);
    if (id.startsWith('album:')) {
      const a = album(id.slice(6));
      a.title = title;
      items.push({ tag: 'album', val: a });
    } else {
      items.push({ tag: 'track', val: lineTrack(id, title) });
    }
  }
  return { items, nextPageToken };
}

const unsupported = () => {
  throw 'not offered by this plug-in';
};

export const dataSource = {
  getTrackDetails: unsupported,
  getAlbumDetails: unsupported,
  getArtistDetails: unsupported,
  getPlaylistDetails: unsupported,
  getStreams: unsupported,
  search,
  moreAlbumTracks: unsupported,
  moreArtistAlbums: unsupported,
  morePlaylistTracks: unsupported,
  getRadioTracks: unsupported,
};

export const discovery = {
  getHomeSections: unsupported,
  loadMore: unsupported,
};
