// Charts of the kavro viewer page. The side panel gets one button per satellite; the satellite
// on show gets one chart per series, each with a link above the charts and its own reset-zoom
// and zoom-mode buttons, over the animated background.
//
// Reads the data literals written into the page before this script: viewMode ('obsRinexView'
// or 'QCView'), allData (satellite -> series -> points) and, in the QC view, allSlipData (the
// same shape, holding the cycle-slip points).
(function () {
  'use strict';

  // The literals stand in data blocks (script elements of type text/plain, class kavro-data)
  // and are read here rather than run as scripts: a day of a multi-GNSS station makes a literal
  // of about 100 MB, which a browser takes minutes and gigabytes to compile as a script. The page
  // writer cuts each literal into blocks of some tens of KB, which the browser takes in far
  // faster than one block: after its object's opening brace, after each satellite's entry and
  // between the series of a satellite. So a block after the first begins with a satellite entry
  // (KEY:{), a series entry of the satellite before (KEY:[) or the object's closing brace, and a
  // satellite's text is found by the heads of the blocks alone. A satellite's text is read when
  // it is first asked for, and each of its series when that is first asked for.
  //
  // The reader reads exactly the literal grammar the generator writes:
  //   const NAME = 'text';   const NAME = {KEY:VALUE,...};
  // with VALUE a text in single quotes, {KEY:VALUE,...} or [VALUE,...], entries separated by
  // commas (one may follow the last), and no quote inside a text.
  class LiteralReader {
    constructor(text, at) {
      this.s = text;
      this.i = at || 0;
    }

    fail(what) {
      throw new Error('data block at offset ' + this.i + ': ' + what);
    }

    blanks() {
      const s = this.s;
      while (this.i < s.length && s.charCodeAt(this.i) <= 32) {
        this.i++;
      }
    }

    atEnd() {
      this.blanks();
      return this.i >= this.s.length;
    }

    // Past the comma after an entry, or at the closing bracket.
    separator(close) {
      this.blanks();
      const c = this.s.charCodeAt(this.i);
      if (c === 44) {
        this.i++;
      } else if (c !== close) {
        this.fail('expected , or ' + String.fromCharCode(close));
      }
    }

    expect(token) {
      this.blanks();
      if (!this.s.startsWith(token, this.i)) {
        this.fail('expected ' + token);
      }
      this.i += token.length;
    }

    name() {
      this.blanks();
      const s = this.s;
      const begin = this.i;
      for (; this.i < s.length; this.i++) {
        const c = s.charCodeAt(this.i);
        const word = (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;
        if (!word) {
          break;
        }
      }
      if (this.i === begin) {
        this.fail('expected a name');
      }
      return s.slice(begin, this.i);
    }

    text() {
      const end = this.s.indexOf("'", this.i + 1);
      if (end < 0) {
        this.fail('unclosed text');
      }
      const v = this.s.slice(this.i + 1, end);
      this.i = end + 1;
      return v;
    }

    value() {
      this.blanks();
      const c = this.s.charCodeAt(this.i);
      if (c === 39) {
        return this.text();
      }
      if (c === 123) {
        this.i++;
        const o = {};
        for (;;) {
          this.blanks();
          if (this.s.charCodeAt(this.i) === 125) {
            this.i++;
            return o;
          }
          const key = this.name();
          this.expect(':');
          o[key] = this.value();
          this.separator(125);
        }
      }
      if (c === 91) {
        this.i++;
        const list = [];
        for (;;) {
          this.blanks();
          if (this.s.charCodeAt(this.i) === 93) {
            this.i++;
            return list;
          }
          list.push(this.value());
          this.separator(93);
        }
      }
      return this.fail('expected a value');
    }

    // Moves past one object or list without building it.
    skip() {
      const s = this.s;
      let depth = 0;
      for (;;) {
        const c = s.charCodeAt(this.i);
        if (c === 39) {
          const end = s.indexOf("'", this.i + 1);
          if (end < 0) {
            this.fail('unclosed text');
          }
          this.i = end + 1;
          continue;
        }
        if (c === 123 || c === 91) {
          depth++;
        } else if (c === 125 || c === 93) {
          depth--;
          if (depth === 0) {
            this.i++;
            return;
          }
        } else if (Number.isNaN(c)) {
          this.fail('unexpected end');
        }
        this.i++;
      }
    }

    // An object, each entry read on first use and kept.
    lazyObject() {
      const outer = {};
      const s = this.s;
      this.expect('{');
      for (;;) {
        this.blanks();
        if (s.charCodeAt(this.i) === 125) {
          this.i++;
          return outer;
        }
        const key = this.name();
        this.expect(':');
        this.blanks();
        defineLazy(outer, key, s, this.i);
        this.skip();
        this.separator(125);
      }
    }

    // The "const NAME = VALUE;" statements of the text, as properties of into. Returns the
    // name of an object whose entries follow in the next blocks (the text ends after its
    // opening brace), else null.
    statements(into) {
      for (;;) {
        if (this.atEnd()) {
          return null;
        }
        this.expect('const');
        const key = this.name();
        this.expect('=');
        this.blanks();
        if (this.s.charCodeAt(this.i) === 123) {
          const brace = this.i;
          this.i++;
          if (this.atEnd()) {
            return key;
          }
          this.i = brace;
          into[key] = this.lazyObject();
        } else {
          into[key] = this.value();
        }
        this.expect(';');
      }
    }
  }

  // An enumerable property whose value make() gives on first use.
  function defineOnce(into, key, make) {
    let entry;
    Object.defineProperty(into, key, {
      enumerable: true,
      configurable: true,
      get: function () {
        if (entry === undefined) {
          entry = make();
        }
        return entry;
      },
    });
  }

  // An enumerable property read from text at at on first use.
  function defineLazy(into, key, text, at) {
    defineOnce(into, key, () => new LiteralReader(text, at).value());
  }

  // The text of a data block. The parser keeps a script's text in one node, whose text is
  // handed over without the copy that textContent makes.
  function blockText(block) {
    const first = block.firstChild;
    if (first !== null && first === block.lastChild && first.nodeType === Node.TEXT_NODE) {
      return first.data;
    }
    return block.textContent;
  }

  // A satellite's entry "KEY:{...}," from its blocks; its series are read on use. Only the
  // blocks are held until then, not their texts.
  function defineSatellite(into, key, blocks) {
    defineOnce(into, key, () => {
      const r = new LiteralReader(blocks.length === 1 ? blockText(blocks[0]) : blocks.map(blockText).join(''));
      r.name();
      r.expect(':');
      const entry = r.lazyObject();
      if (!r.atEnd()) {
        r.expect(',');
      }
      if (!r.atEnd()) {
        r.fail('text after the entry of ' + key);
      }
      return entry;
    });
  }

  // The literals of the page's data blocks, in block order.
  function readDataBlocks(blocks) {
    const into = {};
    let open = null; // the object whose entries the blocks hold now
    let entries; // its satellites: key -> their blocks
    let last; // blocks of the satellite read last
    const close = function () {
      const o = {};
      for (const [key, blocks] of entries) {
        defineSatellite(o, key, blocks);
      }
      into[open] = o;
      open = null;
    };
    for (const block of blocks) {
      const text = blockText(block);
      const r = new LiteralReader(text);
      if (open !== null) {
        if (r.atEnd()) {
          continue;
        }
        if (text.charCodeAt(r.i) === 125) {
          r.i++;
          r.expect(';');
          close();
        } else {
          const key = r.name();
          r.expect(':');
          r.blanks();
          const c = text.charCodeAt(r.i);
          if (c === 123) {
            last = [block];
            entries.set(key, last);
          } else if (c === 91 && last !== undefined) {
            last.push(block);
          } else {
            r.fail('expected the entry of a satellite');
          }
          continue;
        }
      }
      open = r.statements(into);
      if (open !== null) {
        entries = new Map();
        last = undefined;
      }
    }
    if (open !== null) {
      throw new Error('data blocks end inside ' + open);
    }
    return into;
  }

  const literals = readDataBlocks(document.querySelectorAll('script.kavro-data'));
  const viewMode = literals.viewMode;
  const allData = literals.allData || {};
  const allSlipData = literals.allSlipData;
  // The page's globals, as the literals name them.
  window.viewMode = viewMode;
  window.allData = allData;
  if (allSlipData !== undefined) {
    window.allSlipData = allSlipData;
  }

  // The time texts of the data carry no zone: they are the data's own clock (GPS time). Read
  // and print them as UTC, so that every browser time zone shows the same clock times and a
  // daylight-saving change of the browser's zone neither folds nor stretches the axis. This
  // replaces the moment adapter's local-time reading with the same operations in UTC.
  const kDaysInMonth = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

  function digits(s, from, to) {
    let v = 0;
    for (let k = from; k < to; k++) {
      const d = s.charCodeAt(k) - 48;
      if (d < 0 || d > 9) {
        return -1;
      }
      v = v * 10 + d;
    }
    return v;
  }

  // A time text of the literals, "2020-06-25T02:55:30.000", as ms since 1970 (UTC); NaN for any
  // other text. The same value as moment's reading of it, without the time moment's general
  // reader takes over a day of points in every chart.
  function timeTextMs(s) {
    if (s.length !== 23 || s[4] !== '-' || s[7] !== '-' || s[10] !== 'T' || s[13] !== ':' || s[16] !== ':' || s[19] !== '.') {
      return NaN;
    }
    const y = digits(s, 0, 4);
    const mo = digits(s, 5, 7);
    const d = digits(s, 8, 10);
    const h = digits(s, 11, 13);
    const mi = digits(s, 14, 16);
    const sec = digits(s, 17, 19);
    const ms = digits(s, 20, 23);
    const leap = mo === 2 && y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0);
    // Years before 100 would be taken as 19xx by Date.UTC; 24:00 goes to moment.
    if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > kDaysInMonth[mo - 1] + (leap ? 1 : 0) || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59 || ms < 0) {
      return NaN;
    }
    return Date.UTC(y, mo - 1, d, h, mi, sec, ms);
  }

  Chart._adapters._date.override({
    parse: function (value, format) {
      if (value === null || value === undefined) {
        return null;
      }
      if (typeof value === 'string' && format === undefined) {
        const ms = timeTextMs(value);
        if (ms === ms) {
          return ms;
        }
      }
      let m;
      if (typeof value === 'string' && typeof format === 'string') {
        m = moment.utc(value, format);
      } else if (moment.isMoment(value)) {
        m = value.clone().utc();
      } else {
        m = moment.utc(value);
      }
      return m.isValid() ? m.valueOf() : null;
    },
    format: function (time, format) {
      return moment.utc(time).format(format);
    },
    add: function (time, amount, unit) {
      return moment.utc(time).add(amount, unit).valueOf();
    },
    diff: function (max, min, unit) {
      return moment.utc(max).diff(moment.utc(min), unit);
    },
    startOf: function (time, unit, weekday) {
      const m = moment.utc(time);
      if (unit === 'isoWeek') {
        const day = Math.trunc(Math.min(Math.max(0, weekday), 6));
        return m.isoWeekday(day).startOf('day').valueOf();
      }
      return m.startOf(unit).valueOf();
    },
    endOf: function (time, unit) {
      return moment.utc(time).endOf(unit).valueOf();
    },
  });

  const kSeriesColour = 'rgb(75, 192, 192)';
  const kSlipColour = 'rgb(255, 140, 0)';
  const kElevationColour = 'rgb(192, 192, 192)';

  // What is on show: the element ids of the chart areas and of their links, and the series
  // keys they draw. Switching satellite replaces all three.
  let shownCharts = [];
  let shownLinks = [];
  let shownKeys = [];

  function timeAxis() {
    return {
      type: 'time',
      time: {
        unit: 'hour',
        displayFormats: { hour: 'HH:mm', minute: 'HH:mm', second: 'HH:mm:ss' },
        tooltipFormat: 'YYYY/MM/DD HH:mm:ss',
      },
    };
  }

  function zoomOptions() {
    return {
      zoom: {
        wheel: { enabled: true },
        pinch: { enabled: true },
        drag: { enabled: true },
        mode: 'x',
      },
      pan: { enabled: true, mode: 'xy', modifierKey: 'ctrl' },
    };
  }

  // What both views share; plugins and scales are completed by each view.
  function commonOptions() {
    return {
      maintainAspectRatio: false,
      transitions: {
        zoom: { animation: { duration: 1000, easing: 'easeOutCubic' } },
      },
      elements: { line: { tension: 0.1, fill: false } },
      plugins: { zoom: zoomOptions() },
    };
  }

  function rinexConfig(sat, code) {
    const options = commonOptions();
    options.interaction = { mode: 'x', intersect: true };
    options.scales = { x: timeAxis() };
    return {
      type: 'line',
      data: {
        datasets: [
          {
            label: 'PRN: ' + sat + ' (Code:' + code + ')',
            data: allData[sat][code],
            borderColor: kSeriesColour,
            backgroundColor: kSeriesColour,
            tension: 0.1,
            fill: false,
          },
        ],
      },
      options: options,
    };
  }

  function slipPoints(sat, type) {
    if (allSlipData === undefined) {
      return [];
    }
    const bySat = allSlipData[sat];
    return bySat && bySat[type] ? bySat[type] : [];
  }

  function qcConfig(sat, type) {
    const points = allData[sat][type];
    const options = commonOptions();
    options.interaction = { mode: 'nearest', intersect: true };
    options.scales = {
      x: timeAxis(),
      y: { type: 'linear', position: 'left' },
      y1: { type: 'linear', position: 'right', min: 0, max: 90, grid: { display: false } },
    };
    options.plugins.title = { display: true, text: 'QC type: ' + type, padding: { top: 5, bottom: 5 } };
    options.plugins.tooltip = {
      callbacks: {
        label: function (item) {
          return item.formattedValue + ' (az: ' + item.raw.az + ', el: ' + item.raw.el + ')';
        },
      },
    };
    return {
      type: 'line',
      data: {
        datasets: [
          {
            type: 'bubble',
            label: 'Cycle Slip (' + type + ')',
            data: slipPoints(sat, type),
            radius: 6,
            borderColor: kSlipColour,
            backgroundColor: kSlipColour,
            yAxisID: 'y',
          },
          {
            type: 'line',
            label: 'PRN: ' + sat + ' (' + type + ')',
            data: points,
            borderColor: kSeriesColour,
            backgroundColor: kSeriesColour,
            tension: 0.1,
            fill: false,
            yAxisID: 'y',
          },
          {
            type: 'line',
            label: 'Elevation',
            data: points,
            parsing: { yAxisKey: 'el' },
            borderColor: kElevationColour,
            backgroundColor: kElevationColour,
            tension: 0.1,
            fill: false,
            yAxisID: 'y1',
          },
        ],
      },
      options: options,
    };
  }

  function chartConfig(sat, key) {
    return viewMode === 'QCView' ? qcConfig(sat, key) : rinexConfig(sat, key);
  }

  // Charts of the satellite on show not made yet. The first chart is made at once; the others
  // follow one per task, those in view first, so that the page is drawn and answers while a
  // satellite's twenty-odd charts of a day of points each are made.
  let pending = [];
  let pendingTimer = 0;
  const inView = new Set();
  const viewWatch =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver(function (seen) {
          for (const e of seen) {
            if (e.isIntersecting) {
              inView.add(e.target);
            } else {
              inView.delete(e.target);
            }
          }
        })
      : null;

  function makePending() {
    pendingTimer = 0;
    if (pending.length === 0) {
      return;
    }
    let k = pending.findIndex(function (p) {
      return inView.has(p.area);
    });
    if (k < 0) {
      k = 0;
    }
    const next = pending.splice(k, 1)[0];
    next.make();
    if (pending.length > 0) {
      pendingTimer = setTimeout(makePending, 0);
    }
  }

  function dropPending() {
    if (pendingTimer !== 0) {
      clearTimeout(pendingTimer);
      pendingTimer = 0;
    }
    pending = [];
    inView.clear();
    if (viewWatch !== null) {
      viewWatch.disconnect();
    }
  }

  // One chart area: the canvas, then "reset zoom" and the zoom-mode switch. Returns the area
  // and the function that makes its chart (once).
  function addChartArea(sat, key, i) {
    const area = $('<div>', { class: 'chart-area', id: 'chart' + i });
    const canvas = $('<canvas>');
    const reset = $('<button>', { class: 'chart-area-button hover-line', type: 'button' }).text('reset zoom');
    const mode = $('<button>', { class: 'chart-area-button hover-line', type: 'button' }).text('zoom mode(x)');
    area.append(canvas, reset, mode);
    $('#charts').append(area);

    let chart = null;
    const make = function () {
      if (chart === null) {
        const config = chartConfig(sat, key);
        // The first drawing is not animated (it would redraw every chart of the satellite for
        // a second); zoom, reset and hover animate as configured from then on.
        config.options.animation = false;
        chart = new Chart(canvas[0].getContext('2d'), config);
        delete chart.config.options.animation;
      }
      return chart;
    };
    reset.on('click', function () {
      make().resetZoom();
    });
    mode.on('click', function () {
      const c = make();
      const zoom = c.options.plugins.zoom.zoom;
      zoom.mode = zoom.mode === 'x' ? 'xy' : 'x';
      c.update('none');
      mode.text('zoom mode(' + zoom.mode + ')');
    });
    shownCharts.push(area.attr('id'));
    return { area: area[0], make: make };
  }

  function addChartLink(key, i) {
    const link = $('<a>', {
      class: 'chart-link-button hover-line',
      id: 'link' + i,
      href: '#chart' + i,
    }).text(key);
    $('#link-to-chart-ul').append(link);
    shownLinks.push(link.attr('id'));
  }

  function showSatellite(sat) {
    console.log(shownCharts);
    dropPending();
    for (const id of shownCharts) {
      const canvas = $('#' + id + ' canvas')[0];
      const chart = canvas ? Chart.getChart(canvas) : undefined;
      if (chart) {
        chart.destroy();
      }
      $('#' + id).remove();
    }
    for (const id of shownLinks) {
      $('#' + id).remove();
    }
    shownCharts = [];
    shownLinks = [];
    shownKeys = Object.keys(allData[sat]);
    const areas = shownKeys.map(function (key, i) {
      return addChartArea(sat, key, i);
    });
    shownKeys.forEach(function (key, i) {
      addChartLink(key, i);
    });
    if (areas.length === 0) {
      return;
    }
    areas[0].make();
    pending = areas.slice(1);
    if (viewWatch !== null) {
      for (const a of pending) {
        viewWatch.observe(a.area);
      }
    }
    if (pending.length > 0) {
      pendingTimer = setTimeout(makePending, 0);
    }
  }

  const satellites = Object.keys(allData);
  for (const sat of satellites) {
    const button = $('<button>', { class: 'hover-line', type: 'button' }).text(sat);
    button.on('click', function () {
      console.log('pushed: ' + sat);
      showSatellite(sat);
    });
    $('#g-nav-list').append(button);
  }
  // A page with no satellite (everything was selected away) keeps its empty chart section.
  if (satellites.length > 0) {
    showSatellite(satellites[0]);
  }

  particlesJS('particles-js', {
    particles: {
      number: { value: 38, density: { enable: true, value_area: 800 } },
      color: { value: '#11a0ad' },
      shape: {
        type: 'polygon',
        stroke: { width: 0, color: '#000000' },
        polygon: { nb_sides: 3 },
      },
      opacity: {
        value: 0.664994832269074,
        random: false,
        anim: { enable: true, speed: 2.2722661797524872, opacity_min: 0.08115236356258881, sync: false },
      },
      size: { value: 3, random: true, anim: { enable: false, speed: 40, size_min: 0.1, sync: false } },
      line_linked: { enable: true, distance: 150, color: '#11a0ad', opacity: 0.6, width: 1 },
      move: {
        enable: true,
        speed: 6,
        direction: 'none',
        random: false,
        straight: false,
        out_mode: 'out',
        bounce: false,
        attract: { enable: false, rotateX: 600, rotateY: 1200 },
      },
    },
    interactivity: {
      detect_on: 'canvas',
      events: {
        onhover: { enable: false, mode: 'repulse' },
        onclick: { enable: false, mode: 'push' },
        resize: true,
      },
    },
    retina_detect: true,
  });
})();
