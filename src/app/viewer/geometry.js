// The viewer's arithmetic: natural sizes, the fit, and zooming about a point.

export const ZOOM_MAX = 16;
export const ZOOM_FLOOR = 0.1;
export const FIT_FLOOR = 0.05;
export const DEFAULT_W = 800;
export const DEFAULT_H = 600;

const PLAIN_NUMBER = /^\s*\d+(\.\d+)?\s*$/;

/** The natural size of an svg from its width/height attributes, else its viewBox, else 800 × 600. */
export function svgNaturalSize(svg) {
  const attr = (name) => {
    const v = svg.getAttribute(name);
    return v != null && PLAIN_NUMBER.test(v) ? parseFloat(v) : null;
  };
  let w = attr('width');
  let h = attr('height');
  if (w == null || h == null) {
    const box = String(svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
    if (box.length === 4 && box.every(Number.isFinite)) {
      if (w == null) w = box[2];
      if (h == null) h = box[3];
    }
  }
  return { w: w != null && w >= 1 ? w : DEFAULT_W, h: h != null && h >= 1 ? h : DEFAULT_H };
}

/** The scale that fits cw × ch into sw × sh: never above 1 for an image, never below the floor. */
export function computeFit(sw, sh, cw, ch, isImage) {
  if (!sw || !sh || !cw || !ch) return 1;
  let s = Math.min(sw / cw, sh / ch);
  if (isImage) s = Math.min(s, 1);
  return Math.max(s, FIT_FLOOR);
}

/**
 * The view after zooming by `factor` about (x, y): {scale, tx, ty}, or null
 * when the scale does not change. The lower bound is the smaller of 0.1 and
 * the fit, so that zooming out of a drawing fitted below 10 % never enlarges it.
 */
export function zoomAt(view, factor, x, y, fit = 1) {
  const lo = Math.min(ZOOM_FLOOR, fit);
  const next = Math.min(ZOOM_MAX, Math.max(lo, view.scale * factor));
  if (next === view.scale) return null;
  return {
    scale: next,
    tx: x - ((x - view.tx) / view.scale) * next,
    ty: y - ((y - view.ty) / view.scale) * next,
  };
}

/** The pan that centres cw × ch at `scale` in sw × sh (never negative). */
export function centred(sw, sh, cw, ch, scale) {
  return { tx: Math.max(0, (sw - cw * scale) / 2), ty: Math.max(0, (sh - ch * scale) / 2) };
}
